/*
 * Picks the start-up document from the arguments, then reads it and leaves it in ProjectState for
 * the page.
 */
#include "documents/startup_document.h"

#include "documents/commands.h"
#include "documents/reading.h"

namespace korvel {

std::optional<std::string> find_startup_document(platform::FileSystem& files, const std::vector<std::string>& args) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (!is_openable_project_extension(args[i])) continue;
    auto info = files.stat(args[i]);
    if (info && !info->is_directory) return args[i];
  }
  return std::nullopt;
}

void take_startup_document(ProjectState& state, platform::Services& services, platform::Window& window,
                           const std::optional<std::string>& path) {
  if (!path) return;
  auto document = read_project_file(services.files, *path);
  if (!document) {
    // Emptying the optional destroys the DocumentLock it held.
    if (auto held = state.document_lock.lock()) **held = std::nullopt;
    return;
  }
  // held ends with this statement, so the guards are taken one after another, never nested.
  if (auto held = state.document_lock.lock(); held && **held)
    (void)write_lock_marker(lock_services(services), ***held, window);
  if (auto opened = state.opened_path.lock()) **opened = *path;
  if (auto pending = state.pending_document.lock()) **pending = std::move(*document);
}

}  // namespace korvel
