/*
 * Carries out the document commands: opening by dialog, path or drop, saving, activating a save
 * target and starting afresh. Opening only reads a file and records it in opened_path;
 * activate_project_path or a save turns a file into current_path and sees that its lock is held. A
 * lock changes in two steps: ensure_document_lock may fail without touching the state, and
 * install_document_lock swaps the new lock in, so a failure in between keeps the old one. Guarded
 * fields are locked in short blocks and not across a dialog, while save_lock is held from before
 * the write until the save returns.
 */
#include "documents/commands.h"

#include "documents/atomic_write.h"
#include "documents/paths.h"
#include "documents/reading.h"
#include "documents/shown_paths.h"
#include "documents/utf8.h"

namespace korvel {
namespace {

constexpr const char* kOnlyExported = "只能读取刚刚由本应用导出的导图文件";
constexpr const char* kNotActivatable = "只能将有效的Korvel导图文件设为当前保存目标";
constexpr const char* kNotOpenedHere = "只能将刚刚由本应用打开的导图文件设为当前保存目标";
constexpr const char* kOneDrop = "一次只能拖入一个导图文件";
constexpr const char* kDropFile = "请拖入一个导图文件，不能拖入文件夹";
constexpr const char* kDropKinds = "仅支持 kmind、kvmind、tqmind 和 xmind 文件";
// The limit is spelled out in the text, so it must change together with kMaxDocumentBytes.
constexpr const char* kTooLargeToSave = "导图内容超过 128 MB，无法安全保存。请删除部分大图片后重试";
constexpr const char* kNameTaken = "文件名已存在：";
constexpr const char* kOldNameKept = "新文件已保存；旧文件名删除失败，请稍后手动删除：";

Error poisoned() { return Error{kPoisonedLock}; }

// Stores a value in a guarded field; false when the field is poisoned.
template <typename T, typename V>
bool store(Guarded<T>& field, V&& value) {
  // The field is locked for this one assignment, so two stores in a row are separate steps and
  // another thread may see the first without the second.
  auto access = field.lock();
  if (!access) return false;
  **access = std::forward<V>(value);
  return true;
}

// A failed stat counts as no file, so a caller cannot tell a missing path from an unreachable one.
bool names_existing_file(platform::FileSystem& files, const std::string& path) {
  auto info = files.stat(path);
  return info && !info->is_directory;
}

platform::FileFilter document_filter() { return {"Korvel导图文件", {"kmind"}}; }

// The file a save dialog chose, with the document extension. When the extension had to
// be added, the dialog confirmed another name than the one written: a file already under
// the final name is replaced only when the user says so.
std::optional<std::string> ask_save_target(platform::Services& services, platform::Window& window,
                                           const platform::FileDialogOptions& options) {
  auto chosen = services.dialogs.save_file(window, options);
  if (!chosen) return std::nullopt;
  std::string target = ensure_project_extension(*chosen);
  // Choosing "plan.txt" gives "plan.kmind", which the dialog never asked about; choosing
  // "plan.kmind" itself skips this second question. A refusal reads as a canceled dialog.
  if (target != *chosen && services.files.entry_exists(target) &&
      !services.dialogs.confirm_replace(window, target))
    return std::nullopt;
  return target;
}

SaveResult canceled_save() {
  SaveResult result;
  result.canceled = true;
  return result;
}

// A failure comes back as warning text, not as an error, because the new file is already written
// by then. Empty means the old file is gone.
std::optional<std::string> remove_replaced_file(platform::FileSystem& files, const std::string& old_path) {
  Status removed = files.remove_file(old_path);
  if (removed) return std::nullopt;
  return std::string(kOldNameKept) + removed.error();
}

}  // namespace

Result<std::optional<DocumentLock>> ensure_document_lock(ProjectState& state, platform::Services& services,
                                                         platform::Window& window, const std::string& path) {
  {
    auto held = state.document_lock.lock();
    if (!held) return poisoned();
    // An empty optional is a success that means "keep the held lock"; taking a second lock on the
    // same document would find it in use.
    if (**held && is_same_document(services.files, (**held)->document_path(), path))
      return std::optional<DocumentLock>();
  }
  // The state's field is free again here, since this call may pause repeatedly while it looks for
  // another holder's marker.
  auto acquired = acquire_document_lock(lock_services(services), path);
  if (!acquired) return Error{acquired.error()};
  // The marker is written before the lock is handed out, so that a process refused by this lock
  // can find the window.
  if (Status marked = write_lock_marker(lock_services(services), *acquired, window); !marked)
    return Error{marked.error()};  // the new lock is released on the way out
  return std::optional<DocumentLock>(std::move(*acquired));
}

Status install_document_lock(ProjectState& state, std::optional<DocumentLock> change) {
  // Empty means the held lock already covers the document, so it must not be released here.
  if (!change) return ok_status();
  auto held = state.document_lock.lock();
  if (!held) return poisoned();  // the new lock is released on the way out
  **held = std::nullopt;          // release the old lock first
  **held = std::move(change);
  return ok_status();
}

void rekey_document_lock(ProjectState& state, platform::Services& services, platform::Window& window,
                         const std::string& path) {
  // Computed after the write, when the name leads to the new inode. If a save replaces inode 41 by
  // 57 on device 8, the key goes from "inode 8:41" to "inode 8:57", and with it the tag and the
  // lock file.
  DocumentKey key = document_key(services.files, path);
  {
    auto held = state.document_lock.lock();
    // With no lock held there is nothing to move, and an equal tag means the held lock already
    // fits the file.
    if (!held || !**held || (**held)->tag() == key.tag) return;
  }
  // Not waiting: nobody else can hold a file that was written this moment under our lock.
  auto acquired = acquire_document_lock(lock_services(services), path, false);
  // On failure the old lock stays installed, and a newly acquired one is released by the return.
  if (!acquired || !write_lock_marker(lock_services(services), *acquired, window)) return;
  (void)install_document_lock(state, std::optional<DocumentLock>(std::move(*acquired)));
}

Status new_project(ProjectState& state) {
  // The paths are cleared before the lock is released, so an early return leaves a lock without a
  // save target, not a save target without its lock.
  if (!store(state.current_path, std::nullopt)) return poisoned();
  if (!store(state.opened_path, std::nullopt)) return poisoned();
  auto held = state.document_lock.lock();
  if (!held) return poisoned();
  **held = std::nullopt;
  // The start-up document has been given up, so settle_startup_lock has nothing left to decide.
  state.startup_lock_on_trial = false;
  return ok_status();
}

Result<OpenResult> open_project(ProjectState& state, platform::Services& services, platform::Window& window) {
  platform::FileDialogOptions options;
  options.title = "打开思维导图";
  options.filter = platform::FileFilter{"所有可打开的导图文件", {"kmind", "kvmind", "tqmind", "xmind"}};
  options.start_on_desktop = true;
  auto chosen = services.dialogs.open_file(window, options);
  if (!chosen) {
    OpenResult result;
    result.canceled = true;
    return result;
  }
  auto document = read_project_file(services.files, *chosen);
  if (!document) return Error{document.error()};
  // Recorded only after a successful read, so a failed open leaves the earlier opened_path in
  // place. The save target and its lock stay as they are until activate_project_path.
  if (!store(state.opened_path, *chosen)) return poisoned();
  return OpenResult{false, std::move(*document)};
}

Result<OpenResult> open_project_path(ProjectState& state, platform::FileSystem& files, const std::string& shown) {
  const std::string path = real_path(files, shown);
  std::optional<std::string> exported;
  {
    auto access = state.exported_path.lock();
    if (!access) return poisoned();
    // Copied out so that the field is not locked while the file is looked up and read.
    exported = **access;
  }
  // Only the path recorded in exported_path passes. The comparison is by components, so doubled
  // separators do not matter, but another name of the same file is refused.
  if (!exported || !same_path_components(path, *exported) || !names_existing_file(files, path))
    return Error{kOnlyExported};
  auto document = read_project_file(files, path);
  if (!document) return Error{document.error()};
  if (!store(state.opened_path, path)) return poisoned();
  return OpenResult{false, std::move(*document)};
}

Result<OpenedDocument> open_dropped_project(ProjectState& state, platform::FileSystem& files,
                                            const std::vector<std::string>& paths) {
  // An empty list gets this message too.
  if (paths.size() != 1) return Error{kOneDrop};
  const std::string path = real_path(files, paths.front());
  // A name that cannot be looked up at all (missing, too long, no access) says why.
  auto info = files.stat(path);
  if (!info) return Error{info.error()};
  // Tested before the extension, so a folder named "a.kmind" is reported as a folder.
  if (info->is_directory) return Error{kDropFile};
  if (!is_openable_project_extension(path)) return Error{kDropKinds};
  auto document = read_project_file(files, path);
  if (!document) return Error{document.error()};
  if (!store(state.opened_path, path)) return poisoned();
  return std::move(*document);
}

Result<std::optional<OpenedDocument>> take_pending_project(ProjectState& state) {
  auto access = state.pending_document.lock();
  if (!access) return poisoned();
  // A moved-from optional still counts as holding a value, so the field is emptied explicitly
  // below; a second call then finds nothing.
  std::optional<OpenedDocument> document = std::move(**access);
  **access = std::nullopt;
  // From here until a save, an activation or new_project clears the flag, settle_startup_lock may
  // release the document's lock.
  if (document) state.startup_lock_on_trial = true;
  return document;
}

// Picks the target, takes its lock, writes the content and only then moves the state over. An
// error up to and including the write leaves the paths and the held lock unchanged; a later one
// can come when the file is already written.
Result<SaveResult> save_project(ProjectState& state, platform::Services& services, platform::Window& window,
                                const SaveRequest& request) {
  // Content that may not be written is refused before anything else, however a check of it
  // that is still running ends.
  auto content_valid = [&]() -> Status { return request.content_valid ? request.content_valid() : ok_status(); };
  // The content's own error wins over the one passed in, even if that means waiting for the check
  // to end.
  auto refuse = [&](std::string error) -> Error {
    if (Status valid = content_valid(); !valid) return Error{valid.error()};
    return Error{std::move(error)};
  };
  std::uint64_t size = request.content_file ? request.content_file->size() : request.content.size();
  if (size > kMaxDocumentBytes) return refuse(kTooLargeToSave);
  std::optional<std::string> current;
  {
    auto access = state.current_path.lock();
    if (!access) return poisoned();
    current = **access;
  }

  std::string target;
  std::optional<std::string> old_file;
  // save_as wins over rename_current, and without a current path a rename also goes through the
  // dialog.
  if (request.save_as || !current) {
    platform::FileDialogOptions options;
    options.title = request.save_as ? "保存思维导图" : "首次保存思维导图";
    options.filter = document_filter();
    options.start_on_desktop = !request.save_as;
    options.default_name = fit_file_name(request.suggested_name);
    // Asked first, so that the user does not choose a name for content that is then refused.
    if (Status valid = content_valid(); !valid) return Error{valid.error()};
    auto chosen = ask_save_target(services, window, options);
    if (!chosen) return canceled_save();
    target = std::move(*chosen);
  } else if (request.rename_current) {
    // Only the last component is used, which keeps the renamed file in the current folder: "../b"
    // becomes "b". An empty name or invalid UTF-8 falls back to the default name.
    auto name = path_file_name(request.suggested_name);
    std::string file_name = name && !name->empty() && is_valid_utf8(*name) ? *name : kDefaultFileName;
    std::string folder = path_parent(*current).value_or(".");
    // The extension is settled before the name is shortened, so shortening takes its length into
    // account. "plan.v2" becomes "plan.kmind".
    std::string renamed = path_join(folder, fit_file_name(ensure_project_extension(file_name)));
    // An unchanged name is a plain save; otherwise the file would be reported as taken by itself.
    if (same_path_components(renamed, *current)) {
      target = *current;
    } else {
      if (Status valid = content_valid(); !valid) return Error{valid.error()};
      // A rename never replaces an existing entry, and unlike the dialog path it does not ask.
      if (services.files.entry_exists(renamed)) return Error{kNameTaken + project_file_name(renamed)};
      target = renamed;
      // Set only for a real rename; the file is deleted at the very end, once the new one is in
      // place.
      old_file = *current;
    }
  } else {
    target = *current;
  }

  // Saving over the current file, the check may still run while the new content is written.
  auto change = ensure_document_lock(state, services, window, target);
  // Until it is installed, a new lock lives in `change` alone, so every return before that frees
  // it and keeps the old document's lock.
  if (!change) return refuse(change.error());

  // Taken after the dialogs, so an open dialog does not hold up another save, and kept to the end,
  // so writes and their state changes do not interleave.
  auto saving = state.save_lock.lock();
  if (!saving) return refuse(kPoisonedLock);
  // Content in memory is written without a callback, so its check must be finished here. A content
  // file passes the check along instead, to be asked before the target is replaced.
  if (!request.content_file) {
    if (Status valid = content_valid(); !valid) return Error{valid.error()};
  }
  Status written = request.content_file
                       ? write_file_atomically(services.files, target, *request.content_file, content_valid)
                       : write_file_atomically(services.files, target, request.content);
  if (!written) return refuse(written.error());
  // Installed only after a successful write, as this releases the previous document's lock.
  if (Status installed = install_document_lock(state, std::move(*change)); !installed)
    return Error{installed.error()};
  // Must follow the installation, because it compares the file with the lock now held.
  rekey_document_lock(state, services, window, target);
  if (!store(state.current_path, target)) return poisoned();
  state.startup_lock_on_trial = false;
  {
    // A file opened but not yet made the save target is an open waiting for the
    // unsaved-changes prompt, whose 保存 runs this save: it keeps its place, or the open
    // that follows the save could never activate it.
    auto opened = state.opened_path.lock();
    if (!opened) return poisoned();
    // `current` is the target from before this save. With current "a" and opened "b", "b" is
    // waiting and stays; with both "a", or nothing opened, opened_path becomes the new target.
    bool open_waiting = **opened && !(current && same_path_components(***opened, *current));
    if (!open_waiting) **opened = target;
  }

  SaveResult result;
  if (old_file) result.warning = remove_replaced_file(services.files, *old_file);
  result.name = project_file_name(target);
  result.path = display_path(services.files, target);
  return result;
}

Status activate_project_path(ProjectState& state, platform::Services& services, platform::Window& window,
                             const std::string& shown) {
  const std::string path = real_path(services.files, shown);
  // An xmind file can be opened but is not accepted as a save target here.
  if (!extension_is_one_of(path, {"kmind", "kvmind", "tqmind"}) || !names_existing_file(services.files, path))
    return Error{kNotActivatable};
  std::optional<std::string> opened;
  {
    auto access = state.opened_path.lock();
    if (!access) return poisoned();
    opened = **access;
  }
  // The file must be the one in opened_path, so a path that was not opened or saved before cannot
  // become the save target.
  if (!opened || !same_path_components(*opened, path)) return Error{kNotOpenedHere};
  auto change = ensure_document_lock(state, services, window, path);
  if (!change) return Error{change.error()};
  // The lock goes in before the path, so current_path does not name this file until its lock is
  // held.
  if (Status installed = install_document_lock(state, std::move(*change)); !installed) return installed;
  if (!store(state.current_path, path)) return poisoned();
  state.startup_lock_on_trial = false;
  return ok_status();
}

void settle_startup_lock(ProjectState& state) {
  // The exchange lets a single caller act on the flag, however many arrive at once.
  if (!state.startup_lock_on_trial.exchange(false)) return;
  {
    auto current = state.current_path.lock();
    // A save target means the held lock is in use and must stay. The block ends before
    // document_lock is taken, so the two fields are not locked together.
    if (!current || **current) return;
  }
  if (auto held = state.document_lock.lock()) **held = std::nullopt;
}

}  // namespace korvel
