#include <windows.h>

#include "desktop/association.h"
#include "desktop/cleanup_scripts.h"
#include "desktop/desktop.h"
#include "desktop/windows_registration.h"
#include "documents/atomic_write.h"
#include "documents/document_lock.h"
#include "documents/paths.h"
#include "host/context.h"
#include "platform/windows/windows_platform.h"

namespace korvel::desktop {
namespace {

namespace win = platform::windows;

bool is_regular_file(platform::FileSystem& files, const std::string& path) {
  auto info = files.stat(path);
  return info && info->is_regular;
}

// The running program into the stable copy: a private temporary (the process id in its
// name, so two instances never share one) moved over the old copy in one rename. The old
// copy is never deleted first: when it is running, or the rename fails for any other
// reason, it stays as it was and is still registered.
void install_stable_copy(const Desktop& desktop, const std::string& folder, const std::string& stable) {
  std::string temporary = path_join(folder, ".kmind-" + std::to_string(desktop.system.process_id()) + ".tmp");
  std::wstring wide_temporary = win::native_path(temporary);
  if (!::CopyFileW(win::native_path(desktop.places.program_path).c_str(), wide_temporary.c_str(), FALSE)) {
    (void)::DeleteFileW(wide_temporary.c_str());
    return;
  }
  if (!::MoveFileExW(wide_temporary.c_str(), win::native_path(stable).c_str(), MOVEFILE_REPLACE_EXISTING))
    (void)::DeleteFileW(wide_temporary.c_str());
}

void run_script(std::string_view script, std::string_view variable, std::string_view value) {
  auto root = win::windows_folder();
  if (!root) return;
  (void)win::run_hidden_and_wait(powershell_path(*root), powershell_arguments(script), variable, value);
}

}  // namespace

std::string application_folder(const Desktop& desktop) {
  if (desktop.places.local_app_data) return path_join(*desktop.places.local_app_data, "kmind");
  return path_folder(desktop.places.program_path);
}

void register_file_association(const Desktop& desktop) {
  const std::string& program = desktop.places.program_path;
  if (program.empty()) return;
  platform::FileSystem& files = desktop.files;

  std::string folder = application_folder(desktop);
  std::string stable = path_join(folder, kStableCopyFileName);
  std::string icon_file = path_join(folder, kIconFileName);
  std::string registered = program;
  std::string icon = program;
  if (desktop.system.create_folders(folder)) {
    if (!is_same_document(files, program, stable)) install_stable_copy(desktop, folder, stable);
    (void)write_file_atomically(files, icon_file, win::document_icon());
    if (is_regular_file(files, stable)) registered = stable;
    icon = is_regular_file(files, icon_file) ? icon_file : registered;
  }
  for (const auto& value : association_registry_values(registered, icon))
    (void)win::set_registry_string(value.key, value.name, value.data);
}

void remove_old_installs(const Desktop&) {
  run_script(old_installs_script(), kCurrentVersionVariable, kAppVersion);
}

void clean_stale_open_with_entries(const Desktop&) {
  run_script(open_with_cleanup_script(), kCurrentExeVariable, kCurrentExeName);
}

void notify_association_change(const Desktop&) { win::notify_associations_changed(); }

}  // namespace korvel::desktop
