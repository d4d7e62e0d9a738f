#include "desktop/portable.h"

#include <algorithm>
#include <array>
#include <map>
#include <set>

#include "desktop/desktop.h"
#include "documents/paths.h"
#include "documents/utf8.h"

namespace korvel::desktop {
namespace {

// In the order they are tried; full-width parentheses first.
constexpr std::array<std::string_view, 4> kPortablePrefixes = {
    "Korvel导图（绿色版）", "Korvel导图(绿色版)", "kmind（绿色版）", "kmind(绿色版)"};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool ascii_equal_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

std::optional<std::uint32_t> version_part(std::string_view part) {
  if (!part.empty() && part.front() == '+') part.remove_prefix(1);
  if (part.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : part) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<std::uint32_t>(value);
}

}  // namespace

std::optional<PortableVersion> parse_portable_version(std::string_view name, std::string_view suffix) {
  if (name.size() < suffix.size() || !ascii_equal_ignoring_case(name.substr(name.size() - suffix.size()), suffix))
    return std::nullopt;
  std::string_view stem = name.substr(0, name.size() - suffix.size());
  std::size_t prefix = 0;
  for (std::string_view candidate : kPortablePrefixes) {
    if (stem.size() >= candidate.size() && ascii_equal_ignoring_case(stem.substr(0, candidate.size()), candidate)) {
      prefix = candidate.size();
      break;
    }
  }
  if (prefix == 0) return std::nullopt;
  std::size_t v = stem.find_last_of("Vv");
  if (v == std::string_view::npos || v < prefix) return std::nullopt;

  PortableVersion version;
  std::string_view text = stem.substr(v + 1);
  for (;;) {
    std::size_t dot = text.find('.');
    auto part = version_part(text.substr(0, dot));
    if (!part) return std::nullopt;
    version.push_back(*part);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return version;
}

bool is_older_version(const PortableVersion& a, const PortableVersion& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

std::vector<std::string> older_portable_copies(std::string_view running, const std::vector<std::string>& names,
                                               std::string_view suffix) {
  std::vector<std::string> older;
  auto running_version = parse_portable_version(running, suffix);
  if (!running_version) return older;
  for (const auto& name : names) {
    auto version = parse_portable_version(name, suffix);
    if (version && is_older_version(*version, *running_version)) older.push_back(name);
  }
  return older;
}

namespace {

// The last component of a path as a command line names it (no folder: the name alone).
std::string_view command_file_name(std::string_view command) {
  std::size_t slash = command.find_last_of('/');
  return slash == std::string_view::npos ? command : command.substr(slash + 1);
}

bool same_file(const platform::FileInfo& file, std::uint64_t device, std::uint64_t inode) {
  return file.device == device && file.inode == inode;
}

template <typename Predicate>
std::vector<std::string> names_where(const std::vector<FolderFile>& files, Predicate&& may_run) {
  std::vector<std::string> names;
  for (const auto& file : files)
    if (may_run(file)) names.push_back(file.name);
  return names;
}

}  // namespace

std::vector<std::string> files_it_may_run(const platform::ProcessFacts& process, std::string_view folder,
                                          const std::vector<FolderFile>& files, const FileLookup& lookup) {
  if (const auto& program = process.program)
    return names_where(files, [&](const FolderFile& f) { return same_file(f.file, program->device, program->inode); });
  // Another user's process, whose command line can be read. An absolute path there is the
  // one the program was started by, whatever its kernel name; since the folder may be
  // reached by other paths, the path is followed to its file. Where it leads nowhere this
  // user can reach (through a folder it cannot enter), the path as written is all there is.
  if (process.command.starts_with('/')) {
    if (auto target = lookup(process.command))
      return names_where(files, [&](const FolderFile& f) { return same_file(f.file, target->device, target->inode); });
    return names_where(files, [&](const FolderFile& f) {
      return same_path_components(process.command, path_join(folder, f.name));
    });
  }
  // Started by some name of the copy, as far as the names tell; one that tells nothing at
  // all may be running any copy.
  bool tells_nothing = process.name.empty() && process.command.empty();
  return names_where(files, [&](const FolderFile& f) {
    if (tells_nothing) return true;
    if (!process.name.empty() &&
        (process.name == f.name || (process.name_is_cut && std::string_view(f.name).starts_with(process.name))))
      return true;
    return !process.command.empty() && command_file_name(process.command) == f.name;
  });
}

void remove_old_portable_copies(const Desktop& desktop) {
  const std::string& program = desktop.places.program_path;
  auto folder = path_parent(program);
  auto own_name = path_file_name(program);
  if (program.empty() || !folder || folder->empty() || !own_name || !is_valid_utf8(*own_name)) return;
  if (!parse_portable_version(*own_name, desktop.places.executable_suffix)) return;
  auto listing = desktop.system.list_folder(*folder);
  if (!listing) return;

  std::vector<std::string> candidates;
  std::map<std::string, platform::FileInfo> infos;
  for (const auto& name : *listing) {
    std::string path = path_join(*folder, name);
    if (same_path_components(path, program) || !is_valid_utf8(name)) continue;
    // Links are followed: a folder, a device or a dangling link is never a copy.
    auto info = desktop.files.stat(path);
    if (!info || !info->is_regular) continue;
    candidates.push_back(name);
    infos.emplace(name, *info);
  }
  std::vector<FolderFile> older;
  for (auto& name : older_portable_copies(*own_name, candidates, desktop.places.executable_suffix))
    older.push_back({name, infos.at(name)});
  if (older.empty()) return;
  // An older copy that may run now stays (where the system allows deleting it at all).
  auto processes = desktop.system.processes();
  if (!processes) return;
  // Many processes share one program path; each is looked up once.
  std::map<std::string, std::optional<platform::FileInfo>> looked_up;
  FileLookup lookup = [&](const std::string& path) {
    auto [at, fresh] = looked_up.try_emplace(path);
    if (fresh)
      if (auto info = desktop.files.stat(path)) at->second = *info;
    return at->second;
  };
  std::set<std::string> in_use;
  for (const auto& process : *processes)
    for (auto& name : files_it_may_run(process, *folder, older, lookup)) in_use.insert(std::move(name));
  auto user = desktop.system.user_id();
  for (const auto& copy : older) {
    if (user && copy.file.owner != *user) continue;
    if (in_use.count(copy.name)) continue;
    (void)desktop.files.remove_file(path_join(*folder, copy.name));
  }
}

}  // namespace korvel::desktop
