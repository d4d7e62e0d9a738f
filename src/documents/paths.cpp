/*
 * Takes paths apart, joins and compares them as text, without asking the file system, so links and
 * ".." are not resolved. trim_tail drops trailing separators and "." parts first, which makes the
 * name, parent and extension functions agree on the last component. The functions for project
 * extensions and name lengths build on that to form the names that saves write.
 */
#include "documents/paths.h"

#include "documents/utf8.h"

namespace korvel {
namespace {

// Windows paths also separate with "\" and start at a drive root such as "C:\".
#ifdef _WIN32
constexpr bool kWindowsPaths = true;
#else
constexpr bool kWindowsPaths = false;
#endif
constexpr char kSeparator = kWindowsPaths ? '\\' : '/';
constexpr std::string_view kSeparators = kWindowsPaths ? "/\\" : "/";

bool is_separator(char c) { return kSeparators.find(c) != std::string_view::npos; }

// The length of a root that no trailing separator is trimmed from: "/", or "C:\".
std::size_t root_length(std::string_view path) {
  if (kWindowsPaths && path.size() >= 3 && path[1] == ':' && is_separator(path[2])) return 3;
  // Also the answer for a relative path, so trimming separators leaves at least one character.
  return 1;
}

// The path without trailing separators and trailing "." components, keeping a lone root.
std::string_view trim_tail(std::string_view path) {
  // Both rules take turns until neither applies: "a/./" becomes "a/.", "a/" and then "a", while
  // "/." ends as "/".
  while (true) {
    if (path.size() > root_length(path) && is_separator(path.back())) {
      path.remove_suffix(1);
    } else if (path.size() > 1 && path.back() == '.' && is_separator(path[path.size() - 2])) {
      path.remove_suffix(1);
    } else {
      return path;
    }
  }
}

std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  bool rooted = !path.empty() && is_separator(path.front());
  // The root is a component of its own, so "/a" and "a" differ.
  if (rooted) out.push_back("/");
  bool first = true;
  std::size_t i = 0;
  // "a//b/." gives "a" and "b", and "./a" gives "." and "a". An empty part between or after
  // separators is skipped, and ".." is kept as it stands.
  while (i <= path.size()) {
    std::size_t end = path.find_first_of(kSeparators, i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    // A leading "." of a relative path counts; "." anywhere else does not.
    bool keep = !part.empty() && (part != "." || (first && !rooted));
    if (keep) out.push_back(part);
    if (!part.empty() || end > 0) first = false;
    i = end + 1;
  }
  return out;
}

// ASCII only and independent of the locale; other bytes pass unchanged.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::optional<std::string> path_file_name(std::string_view path) {
  std::string_view trimmed = trim_tail(path);
  std::size_t slash = trimmed.find_last_of(kSeparators);
  std::string_view last = slash == std::string_view::npos ? trimmed : trimmed.substr(slash + 1);
  // A bare drive such as "C:" is no file name.
  if (kWindowsPaths && slash == std::string_view::npos && trimmed.size() == 2 && trimmed[1] == ':') return std::nullopt;
  if (last.empty() || last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::optional<std::string> path_parent(std::string_view path) {
  // No value means the path has no file name, as with "/" or "a/.."; an empty string means a bare
  // name without a folder. Callers must tell the two apart.
  if (!path_file_name(path)) return std::nullopt;
  std::string_view trimmed = trim_tail(path);
  std::size_t slash = trimmed.find_last_of(kSeparators);
  if (slash == std::string_view::npos) return std::string();
  // The separator is kept at first so that "/a" yields "/"; for "a//b" the surplus ones are then
  // trimmed, leaving "a".
  std::string_view parent = trimmed.substr(0, slash + 1);
  while (parent.size() > root_length(parent) && is_separator(parent.back())) parent.remove_suffix(1);
  return std::string(parent);
}

std::string path_folder(std::string_view path) {
  auto parent = path_parent(path);
  if (!parent || parent->empty()) return ".";
  return *parent;
}

std::string path_join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string out(folder);
  // A folder that already ends in a separator, such as "/", gets no second one.
  if (!is_separator(out.back())) out += kSeparator;
  out += name;
  return out;
}

std::optional<std::string> path_extension(std::string_view path) {
  auto name = path_file_name(path);
  if (!name) return std::nullopt;
  std::size_t dot = name->rfind('.');
  // A leading dot starts a name, not an extension, so ".kmind" has none, while "a." has an empty
  // one.
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name->substr(dot + 1);
}

bool same_path_components(std::string_view a, std::string_view b) {
  return a == b || components(a) == components(b);
}

bool extension_is_one_of(std::string_view path, const std::vector<std::string_view>& extensions) {
  auto extension = path_extension(path);
  // An extension of 16 bytes or more is refused outright, so a longer entry in `extensions` could
  // not match.
  if (!extension || extension->size() >= 16 || !is_valid_utf8(*extension)) return false;
  for (std::string_view wanted : extensions) {
    if (wanted.size() != extension->size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < wanted.size() && same; ++i)
      same = ascii_lower((*extension)[i]) == ascii_lower(wanted[i]);
    if (same) return true;
  }
  return false;
}

std::string ensure_project_extension(std::string_view path) {
  auto extension = path_extension(path);
  // Compared exactly, so "a.KMIND" is rewritten to "a.kmind".
  if (extension && *extension == "kmind") return std::string(path);
  auto name = path_file_name(path);
  // A path without a file name, such as "/", comes back unchanged and without the extension.
  if (!name) return std::string(path);
  std::string_view trimmed = trim_tail(path);
  // trimmed ends with the final name; replace or append its extension there.
  std::string head(trimmed.substr(0, trimmed.size() - name->size()));
  std::string stem = *name;
  // The extra 1 is the dot: "plan.xmind" has 10 bytes, and 10 - 5 - 1 leaves "plan".
  if (extension) stem.resize(stem.size() - extension->size() - 1);
  return head + stem + ".kmind";
}

std::string fit_file_name(std::string_view name, std::size_t limit) {
  // The limit counts bytes, not characters.
  if (name.size() <= limit) return std::string(name);
  std::size_t dot = name.rfind('.');
  std::string_view extension = dot != std::string_view::npos && dot > 0 ? name.substr(dot) : std::string_view();
  // An extension that leaves no room for a stem is not protected; the whole name is cut instead.
  if (extension.size() >= limit) return std::string(utf8_prefix(name, limit));
  // With a limit of 10, "abcdefgh.kmind" keeps its 6-byte extension and 4 bytes of stem:
  // "abcd.kmind".
  return std::string(utf8_prefix(name.substr(0, name.size() - extension.size()), limit - extension.size())) +
         std::string(extension);
}

}  // namespace korvel
