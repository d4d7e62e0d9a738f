// Serves the embedded page files from kmind://app/ with the content policy on every response.
#include <libsoup/soup.h>

#include <cstring>

#include "host/embedded_files.h"
#include "platform/gtk/web_shell.h"

namespace korvel::platform::gtk {
namespace {

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  const char* host_path = webkit_uri_scheme_request_get_path(request);
  std::string path = host_path ? host_path : "";
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = shell->context->window.entry;

  const EmbeddedFile* file = nullptr;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (is_app_uri(uri)) file = find_embedded_file(shell->context->page_files, path);
  std::optional<std::string> bytes;
  if (file) bytes = inflate_embedded_file(*file);
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }

  auto* copy = new std::string(std::move(*bytes));
  GInputStream* stream = g_memory_input_stream_new_from_data(
      copy->data(), static_cast<gssize>(copy->size()), [](gpointer) {});
  g_object_set_data_full(G_OBJECT(stream), "kmind-bytes", copy,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(copy->size()));
  std::string mime(file->mime);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  // Once headers are set, Content-Type must be among them or scripts and styles are refused.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime.c_str());
  soup_message_headers_append(headers, "Content-Security-Policy", shell->context->content_policy.c_str());
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

}  // namespace

bool is_app_uri(const char* uri) {
  static const std::string prefix = std::string(kOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void install_scheme(WebShell& shell) {
  webkit_web_context_register_uri_scheme(shell.web_context, kScheme, serve, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace korvel::platform::gtk
