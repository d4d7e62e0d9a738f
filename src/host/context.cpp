/*
 * Fills an AppContext with the content policy, the embedded files and the permitted window
 * operations; the other members keep their defaults.
 */
#include "host/context.h"

namespace korvel {

AppContext build_context(std::span<const EmbeddedFile> page_files,
                         std::span<const EmbeddedFile> shell_files) {
  AppContext context;
  context.content_policy =
      "default-src 'self'; img-src 'self' blob: data:; style-src 'self' 'unsafe-inline'; "
      "script-src 'self'";
  // The span is copied, not the files: the array behind it must outlive the context.
  context.page_files = page_files;
  context.shell_files = shell_files;
  // Exactly what the bridge script uses.
  context.window_permissions = {"minimize", "maximize", "toggle_maximize", "close",
                                "destroy",  "set_title", "start_dragging"};
  return context;
}

}  // namespace korvel
