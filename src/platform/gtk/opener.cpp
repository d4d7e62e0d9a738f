#include <gio/gio.h>

#include "platform/gtk/native_services.h"

namespace korvel::platform::gtk {
namespace {

Status launch(const char* uri) {
  GError* error = nullptr;
  // No launch context: the handler is started detached and nothing waits for it.
  gboolean launched = g_app_info_launch_default_for_uri(uri, nullptr, &error);
  if (launched) return ok_status();
  std::string text = error ? error->message : "no handler";
  if (error) g_error_free(error);
  return Error{text};
}

}  // namespace

Status GioOpener::open_file(const std::string& path) {
  // The file becomes a file:// address with every special character escaped by GIO.
  GFile* file = g_file_new_for_path(path.c_str());
  char* uri = g_file_get_uri(file);
  Status status = launch(uri);
  g_free(uri);
  g_object_unref(file);
  return status;
}

Status GioOpener::open_uri(const std::string& uri) { return launch(uri.c_str()); }

}  // namespace korvel::platform::gtk
