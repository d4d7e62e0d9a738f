#pragma once

#include <functional>
#include <memory>

#include <optional>
#include <string>
#include <vector>

#include "documents/document_lock.h"
#include "documents/project_state.h"
#include "documents/records.h"
#include "host/result.h"
#include "platform/services.h"
#include "platform/window.h"

namespace korvel {

inline LockServices lock_services(platform::Services& services) {
  return {services.files, services.locks, services.windows};
}

// Keep (empty) when the held lock already covers the path, else a new lock whose marker
// names the window. Never changes the state.
Result<std::optional<DocumentLock>> ensure_document_lock(ProjectState& state, platform::Services& services,
                                                         platform::Window& window, const std::string& path);
// Stores a new lock, releasing the one it replaces.
Status install_document_lock(ProjectState& state, std::optional<DocumentLock> change);

Status new_project(ProjectState& state);
Result<OpenResult> open_project(ProjectState& state, platform::Services& services, platform::Window& window);
Result<OpenResult> open_project_path(ProjectState& state, platform::FileSystem& files, const std::string& path);
Result<OpenedDocument> open_dropped_project(ProjectState& state, platform::FileSystem& files,
                                            const std::vector<std::string>& paths);
Result<std::optional<OpenedDocument>> take_pending_project(ProjectState& state);

struct SaveRequest {
  // The document's bytes, kept alive by `content_owner` (they may be a mapped file).
  std::string_view content;
  std::shared_ptr<const void> content_owner;
  // Or, when set, the bytes are this file's (and `content` is empty).
  std::shared_ptr<const platform::HeldFile> content_file;
  // Whether the content may be written, when a check of it may still be running (it may
  // wait): asked before any dialog, and before the target is replaced.
  std::function<Status()> content_valid;
  std::string suggested_name;
  bool save_as = false;
  bool rename_current = false;
};
Result<SaveResult> save_project(ProjectState& state, platform::Services& services, platform::Window& window,
                                const SaveRequest& request);
Status activate_project_path(ProjectState& state, platform::Services& services, platform::Window& window,
                             const std::string& path);

// Releases the start-up document's lock when the page shows itself having neither made
// that document its save target nor given it up: the page refused it.
void settle_startup_lock(ProjectState& state);

// A written file is a new file (a new inode): the lock follows it, so that every name of
// the file as it now is takes the lock held here. Kept as it was when that cannot be had.
void rekey_document_lock(ProjectState& state, platform::Services& services, platform::Window& window,
                         const std::string& path);

}  // namespace korvel
