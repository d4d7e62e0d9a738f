#include "export/save_export.h"

#include <optional>

#include "documents/atomic_write.h"
#include "documents/commands.h"
#include "documents/document_lock.h"
#include "documents/paths.h"
#include "documents/reading.h"

namespace korvel {
namespace {

SaveResult canceled_export() {
  SaveResult result;
  result.canceled = true;
  return result;
}

// Nothing to fear when this window holds the target itself or nobody holds it; another
// window's document is refused (and that window brought forward by the attempt). A probe
// lock taken here is held through the write, so no other window opens the file mid-write.
Result<std::optional<DocumentLock>> guard_against_other_windows(ProjectState& state, platform::Services& services,
                                                                const std::string& target) {
  {
    auto held = state.document_lock.lock();
    if (!held) return Error{kPoisonedLock};
    if (**held && is_same_document(services.files, (**held)->document_path(), target))
      return std::optional<DocumentLock>();
  }
  auto probe = acquire_document_lock(lock_services(services), target);
  if (probe) return std::optional<DocumentLock>(std::move(*probe));
  if (probe.error() == kLockInUse) return Error{kExportTargetInUse};
  // Without a usable lock folder no other window can hold a lock either.
  return std::optional<DocumentLock>();
}

}  // namespace

std::string with_suggested_extension(std::string_view chosen, std::string_view suggested_name) {
  if (path_extension(chosen)) return std::string(chosen);
  auto suggested = path_extension(suggested_name);
  if (!suggested) return std::string(chosen);
  return std::string(chosen) + "." + *suggested;
}

Result<SaveResult> save_export(ProjectState& state, platform::Services& services, platform::Window& window,
                               const std::string& suggested_name, std::span<const std::uint8_t> bytes) {
  platform::FileDialogOptions options;
  options.title = "导出文件";
  options.default_name = suggested_name;
  auto chosen = services.dialogs.save_file(window, options);
  if (!chosen) return canceled_export();
  // The dialog confirmed the name it showed; a file under the longer name is asked about.
  std::string target = with_suggested_extension(*chosen, suggested_name);
  if (target != *chosen && services.files.entry_exists(target) && !services.dialogs.confirm_replace(window, target))
    return canceled_export();

  auto guard = guard_against_other_windows(state, services, target);
  if (!guard) return Error{guard.error()};
  bool own_document = false;
  if (!*guard) {
    auto held = state.document_lock.lock();
    if (!held) return Error{kPoisonedLock};
    own_document = **held && is_same_document(services.files, (**held)->document_path(), target);
  }
  if (Status written = write_file_atomically(services.files, target, bytes); !written)
    return Error{written.error()};
  // Written over this window's own document: the new file takes over its lock.
  if (own_document) rekey_document_lock(state, services, window, target);
  {
    auto exported = state.exported_path.lock();
    if (!exported) return Error{kPoisonedLock};
    **exported = target;
  }

  SaveResult result;
  result.name = project_file_name(target);
  result.path = display_path(services.files, target);
  return result;
}

}  // namespace korvel
