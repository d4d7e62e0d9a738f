#include "desktop/association.h"

#include <set>

#include "desktop/desktop.h"
#include "desktop/freedesktop.h"
#include "documents/atomic_write.h"
#include "documents/document_lock.h"
#include "documents/paths.h"
#include "host/context.h"

namespace korvel::desktop {
namespace {

constexpr std::uint64_t kMaxProgramBytes = 1024ull * 1024 * 1024;
constexpr std::uint64_t kMaxListBytes = 4ull * 1024 * 1024;
constexpr std::string_view kStableCopyName = "kmind";
constexpr std::string_view kIconFileName = "kmind.png";
constexpr std::string_view kAppIconSize = "256x256.png";
constexpr std::string_view kTemplateName = "kmind 导图.kmind";

std::string friendly_name() { return std::string("kmind（绿色版）V") + kAppVersion; }

bool is_regular_file(platform::FileSystem& files, const std::string& path) {
  auto info = files.stat(path);
  return info && info->is_regular;
}

// Written only when the content differs, so a second run changes nothing on disk.
void write_if_changed(platform::FileSystem& files, const std::string& path, std::string_view bytes) {
  auto current = files.read_regular_file(path, bytes.size());
  if (current && *current == bytes) return;
  (void)write_file_atomically(files, path, bytes);
}

// The running program into the stable copy: a private temporary (the process id in its
// name, so two instances never share one) renamed over the old copy in one step. The old
// copy is never deleted first: if the rename fails it stays, still runnable.
void install_stable_copy(const Desktop& desktop, const std::string& folder, const std::string& stable) {
  platform::FileSystem& files = desktop.files;
  auto program = files.read_regular_file(desktop.places.program_path, kMaxProgramBytes);
  if (!program || program->size() > kMaxProgramBytes) return;
  auto current = files.read_regular_file(stable, program->size());
  if (current && *current == *program) return;

  std::string temporary = path_join(folder, ".kmind-" + std::to_string(desktop.system.process_id()) + ".tmp");
  (void)files.remove_file(temporary);  // left by an earlier process that had our id
  auto file = files.create_new(temporary);
  if (!file) return;
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(program->data());
  bool written = (*file)->set_permissions(0755) && (*file)->write_all({bytes, program->size()}) && (*file)->sync();
  bool closed = static_cast<bool>((*file)->close());
  if (!written || !closed || !files.rename_replacing(temporary, stable)) {
    (void)files.remove_file(temporary);
    return;
  }
  (void)files.sync_folder(folder);
}

std::optional<std::string> icon_bytes(const Desktop& desktop, std::string_view size_name) {
  for (const auto& icon : desktop.icons)
    if (icon.path == size_name) return inflate_embedded_file(icon);
  return std::nullopt;
}

void install_document_icons(const Desktop& desktop, const std::string& data_home) {
  for (const auto& icon : desktop.icons) {
    std::string size(icon.path.substr(0, icon.path.rfind('.')));
    std::string folder = data_home + "/icons/hicolor/" + size + "/mimetypes";
    auto bytes = inflate_embedded_file(icon);
    if (!bytes || !desktop.system.create_folders(folder)) continue;
    write_if_changed(desktop.files, folder + "/" + std::string(kDocumentIconName) + ".png", *bytes);
  }
}

// What the file manager's "new document" menu copies. GIO types every empty file as plain
// text, whatever its name, so the template holds one line break: typed by its name as our
// document, and opened by the editor as a new map (it counts blank text as no document).
constexpr std::string_view kTemplateText = "\n";

// A template the user has (perhaps edited) is left as it is; only the empty one that earlier
// versions wrote is replaced.
void install_template(const Desktop& desktop) {
  const DesktopPlaces& places = desktop.places;
  if (!places.home || !places.config_home) return;
  auto user_dirs = desktop.files.read_regular_file(*places.config_home + "/user-dirs.dirs", kMaxListBytes);
  if (!user_dirs) return;
  auto folder = templates_folder(*user_dirs, *places.home);
  if (!folder) return;
  auto info = desktop.files.stat(*folder);
  if (!info || !info->is_directory) return;
  std::string path = path_join(*folder, kTemplateName);
  if (desktop.files.entry_exists(path)) {
    auto current = desktop.files.stat(path);
    if (current && current->is_regular && current->size == 0) (void)write_file_atomically(desktop.files, path, kTemplateText);
    return;
  }
  if (auto file = desktop.files.create_new(path)) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(kTemplateText.data());
    bool written = static_cast<bool>((*file)->write_all({bytes, kTemplateText.size()}));
    bool closed = static_cast<bool>((*file)->close());
    if (!written || !closed) (void)desktop.files.remove_file(path);
  }
}

void install_desktop_files(const Desktop& desktop, const std::string& program, bool is_stable_copy,
                           const std::optional<std::string>& icon) {
  const std::string& data_home = *desktop.places.data_home;
  platform::DesktopSystem& system = desktop.system;

  install_document_icons(desktop, data_home);
  std::string packages = data_home + "/mime/packages";
  if (system.create_folders(packages)) write_if_changed(desktop.files, packages + "/kmind.xml", mime_package_text());

  auto exec = desktop_exec_value(program);
  std::string applications = data_home + "/applications";
  if (exec && system.create_folders(applications)) {
    // Without the icon file, the same picture by its name in the icon theme (installed above
    // as the document icon), as the program's own icon would serve elsewhere.
    auto icon_value = icon ? desktop_string_value(*icon) : std::nullopt;
    if (!icon_value) icon_value = std::string(kDocumentIconName);
    DesktopEntryFields fields{friendly_name(), std::string(kAppDescription), *exec, icon_value};
    write_if_changed(desktop.files, applications + "/" + desktop_entry_id(program, is_stable_copy),
                     desktop_entry_text(fields));
  }
  install_template(desktop);
}

}  // namespace

std::string application_folder(const Desktop& desktop) {
  if (desktop.places.data_home) return *desktop.places.data_home + "/kmind";
  return path_folder(desktop.places.program_path);
}

void register_file_association(const Desktop& desktop) {
  const std::string& program = desktop.places.program_path;
  if (program.empty()) return;
  platform::FileSystem& files = desktop.files;

  std::string folder = application_folder(desktop);
  std::string stable = path_join(folder, std::string(kStableCopyName) + desktop.places.executable_suffix);
  std::string icon_file = path_join(folder, kIconFileName);
  std::string registered = program;
  std::optional<std::string> icon;
  if (desktop.system.create_folders(folder)) {
    if (!is_same_document(files, program, stable)) install_stable_copy(desktop, folder, stable);
    if (auto bytes = icon_bytes(desktop, kAppIconSize)) write_if_changed(files, icon_file, *bytes);
    if (is_regular_file(files, stable)) registered = stable;
    if (is_regular_file(files, icon_file)) icon = icon_file;
  }
  if (desktop.places.data_home) install_desktop_files(desktop, registered, registered == stable, icon);
}

void clean_stale_open_with_entries(const Desktop& desktop) {
  const DesktopPlaces& places = desktop.places;
  if (!places.data_home) return;
  platform::FileSystem& files = desktop.files;
  std::string applications = *places.data_home + "/applications";

  std::set<std::string, std::less<>> removed;
  if (auto names = desktop.system.list_folder(applications)) {
    for (const auto& name : *names) {
      if (!is_own_entry_id(name)) continue;
      std::string path = applications + "/" + name;
      auto entry = files.read_regular_file(path, kMaxListBytes);
      if (!entry) continue;
      // Ours only when it offers our document type: a look-alike of another program stays.
      auto types = desktop_entry_value(*entry, "MimeType");
      if (!types || types->find(std::string(kKmindMimeType) + ";") == std::string::npos) continue;
      auto exec = desktop_entry_value(*entry, "Exec");
      auto target = exec ? desktop_exec_program(*exec) : std::nullopt;
      if (target && is_regular_file(files, *target)) continue;
      if (files.remove_file(path)) removed.insert(name);
    }
  }

  auto stale = [&](std::string_view id) {
    return removed.count(id) > 0 || (is_path_entry_id(id) && !files.entry_exists(applications + "/" + std::string(id)));
  };
  std::vector<std::string> lists = {applications + "/mimeapps.list"};
  if (places.config_home) lists.insert(lists.begin(), *places.config_home + "/mimeapps.list");
  for (const auto& list : lists) {
    // Often a link into a folder of dotfiles: the file it names is edited, the link stays.
    auto target = files.canonical(list);
    if (!target) continue;
    auto text = files.read_regular_file(*target, kMaxListBytes);
    if (!text || text->size() > kMaxListBytes) continue;
    if (auto edited = mimeapps_without(*text, stale)) (void)write_file_atomically(files, *target, *edited);
  }
}

void notify_association_change(const Desktop& desktop) {
  if (!desktop.places.data_home) return;
  // The folders are absolute paths, so neither tool can take one for an option.
  const std::pair<const char*, std::string> updates[] = {
      {"update-mime-database", *desktop.places.data_home + "/mime"},
      {"update-desktop-database", *desktop.places.data_home + "/applications"},
  };
  for (const auto& [tool, folder] : updates) {
    if (auto program = desktop.system.find_system_program(tool)) (void)desktop.system.run_and_wait(*program, {folder});
  }
}

}  // namespace korvel::desktop
