// Serves the embedded page files from kmind://app/ with the content policy on every response.
#include <libsoup/soup.h>

#include <cstring>
#include <vector>

#include "host/embedded_files.h"
#include "platform/gtk/web_shell.h"

namespace korvel::platform::gtk {
namespace {

// No leading slash, because serve() strips those before it compares.
constexpr const char* kBlobPath = ".shell/blob";
constexpr const char* kTokenHeader = "X-Korvel-Token";
// An upload beyond this is refused: the largest document or export plus room.
constexpr gsize kMaxUpload = gsize{160} << 20;

void finish_error(WebKitURISchemeRequest* request, const char* text) {
  GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, text);
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

// Once headers are set, Content-Type must be among them or scripts and styles are refused.
void finish_bytes(WebKitURISchemeRequest* request, std::string bytes, const char* mime,
                  const char* content_policy = nullptr, guint status = 200) {
  // The memory stream reads these bytes in place and may outlive this call, so they move to the
  // heap and hang on the stream as object data, which deletes them when the stream is finalized.
  auto* copy = new std::string(std::move(bytes));
  GInputStream* stream = g_memory_input_stream_new_from_data(copy->data(), static_cast<gssize>(copy->size()), nullptr);
  g_object_set_data_full(G_OBJECT(stream), "kmind-bytes", copy,
                         [](gpointer p) { delete static_cast<std::string*>(p); });
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(copy->size()));
  webkit_uri_scheme_response_set_content_type(response, mime);
  if (status != 200) webkit_uri_scheme_response_set_status(response, status, soup_status_get_phrase(status));
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", mime);
  if (content_policy) soup_message_headers_append(headers, "Content-Security-Policy", content_policy);
  soup_message_headers_append(headers, "Cache-Control", "no-store");
  // The response takes ownership of the headers, so they are not released here, unlike the
  // response and the stream.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

// Byte arrays of the bridge: POST .shell/blob stores the body and answers its id; GET
// .shell/blob/<id> hands a stored array over once. Only the page holding the token may.
void serve_blob(WebShell& shell, WebKitURISchemeRequest* request, const std::string& path) {
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* token = headers ? soup_message_headers_get_one(headers, kTokenHeader) : nullptr;
  // Storing and fetching both need the right token in the header and a view that is showing an app
  // page at this moment.
  if (!shell.hooks.blobs || !token || shell.token != token || !is_app_uri(webkit_web_view_get_uri(shell.web_view))) {
    finish_error(request, "not allowed");
    return;
  }
  const char* method = webkit_uri_scheme_request_get_http_method(request);
  if (path == kBlobPath && method && std::strcmp(method, "POST") == 0) {
    Bytes body;
    // This reference to the body stream is the caller's to drop, so each way out below unrefs it.
    // A request without a body stores an empty array.
    GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
    if (stream) {
      std::vector<guint8> chunk(1 << 20);
      gssize n;
      while ((n = g_input_stream_read(stream, chunk.data(), chunk.size(), nullptr, nullptr)) > 0) {
        // The test comes before the insert, so the body never grows past 167,772,160 bytes:
        // exactly that many are accepted, one more ends the request.
        if (body.size() + static_cast<gsize>(n) > kMaxUpload) {
          g_object_unref(stream);
          finish_error(request, "too large");
          return;
        }
        body.insert(body.end(), chunk.begin(), chunk.begin() + n);
      }
      g_object_unref(stream);
      // A read error also ends the loop, with n at -1, and the partial body is dropped instead of
      // getting an id.
      if (n < 0) {
        finish_error(request, "the upload failed");
        return;
      }
    }
    finish_bytes(request, shell.hooks.blobs->put(std::move(body)), "text/plain; charset=utf-8");
    return;
  }
  std::string prefix = std::string(kBlobPath) + "/";
  // Position 0 makes rfind a starts-with test. From ".shell/blob/7" the id is "7"; an id the store
  // does not have falls through to the error.
  if (path.rfind(prefix, 0) == 0) {
    auto bytes = shell.hooks.blobs->take(path.substr(prefix.size()));
    if (bytes) {
      finish_bytes(request, std::string(bytes->begin(), bytes->end()), "application/octet-stream");
      return;
    }
  }
  finish_error(request, "no such bytes");
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  const char* host_path = webkit_uri_scheme_request_get_path(request);
  std::string path = host_path ? host_path : "";
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (path.empty()) path = shell->context->window.entry;

  if (path.rfind(kBlobPath, 0) == 0) {
    serve_blob(*shell, request, path);
    return;
  }

  const EmbeddedFile* file = nullptr;
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // The path leaves out the host, so the full URI is checked before the lookup; a foreign host
  // keeps file null and gets the same 404 as an unknown name or a failed inflation.
  if (is_app_uri(uri)) file = find_embedded_file(shell->context->page_files, path);
  std::optional<std::string> bytes;
  if (file) bytes = inflate_embedded_file(*file);
  if (!bytes) {
    // A plain 404 under the page's content policy: no script runs there, nothing is fetched.
    finish_bytes(request, "Not Found", "text/plain; charset=utf-8", shell->context->content_policy.c_str(), 404);
    return;
  }

  // Bytes are set only when a file was found, so file is not null here.
  finish_bytes(request, std::move(*bytes), std::string(file->mime).c_str(),
               shell->context->content_policy.c_str());
}

}  // namespace

bool is_app_uri(const char* uri) {
  static const std::string prefix = std::string(kOrigin) + "/";
  return uri && std::strncmp(uri, prefix.c_str(), prefix.size()) == 0;
}

void install_scheme(WebShell& shell) {
  // The shell's address is kept as the handler's data with no destroy callback, so the shell must
  // stay in place while the context can still make requests.
  webkit_web_context_register_uri_scheme(shell.web_context, kScheme, serve, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(shell.web_context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
}

}  // namespace korvel::platform::gtk
