// Loaded into the web process. Gives the app's own top frame one function that hands a
// document's UTF-8 bytes to the UI process in shared memory: WebKitGTK carries a long text
// or request body in small pieces, a file descriptor in one step.
//
//   __korvelHandOff(token, parts, done) -> true when the bytes were sent;
//   done(id) once the UI process holds them (id names them in a {"$text": id} argument),
//   done(null, reason) when it refused them.
//
// And the other way, the bytes of an answer's {"$text": id} or {"$blob": id}:
//   __korvelTake(token, id, done) -> true when asked; done(bytes) with a Uint8Array read from
//   the sealed file in one step, done(null, reason) when there are none.
#include <fcntl.h>
#include <gio/gunixfdlist.h>
#include <sys/mman.h>
#include <unistd.h>
#include <webkit2/webkit-web-extension.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/gtk/document_handoff.h"

namespace {

std::string g_token;

constexpr const char* kFunctionName = "__korvelHandOff";
constexpr const char* kTakeFunctionName = "__korvelTake";

bool write_all(int fd, const guint8* data, gsize size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<gsize>(n);
  }
  return true;
}

// The byte arrays of `parts`, each held (and its memory with it) until released on this
// thread; false when `parts` is not a list of byte arrays or holds more than a hand-off may.
struct Parts {
  std::vector<JSCValue*> held;
  std::vector<std::pair<const guint8*, gsize>> bytes;
  guint64 total = 0;
  Parts() = default;
  Parts(const Parts&) = delete;
  Parts& operator=(const Parts&) = delete;
  ~Parts() {
    for (JSCValue* part : held) g_object_unref(part);
  }
};

bool take_parts(JSCValue* parts, Parts& out) {
  if (!jsc_value_is_array(parts)) return false;
  JSCValue* length_value = jsc_value_object_get_property(parts, "length");
  auto count = static_cast<guint>(jsc_value_to_double(length_value));
  g_object_unref(length_value);
  for (guint index = 0; index < count; ++index) {
    JSCValue* part = jsc_value_object_get_property_at_index(parts, index);
    out.held.push_back(part);
    if (!jsc_value_is_typed_array(part) || jsc_value_typed_array_get_type(part) != JSC_TYPED_ARRAY_UINT8) return false;
    gsize size = 0;
    auto* data = static_cast<const guint8*>(jsc_value_typed_array_get_data(part, &size));
    out.total += size;
    if (out.total > korvel::platform::gtk::kHandOffLimit || (size > 0 && !data)) return false;
    out.bytes.emplace_back(data, size);
  }
  return true;
}

// The bytes written one after another into a new sealed memory file; -1 when that fails.
// Runs on a thread of its own: only raw memory is read here, the arrays stay held meanwhile.
int sealed_copy(const Parts& parts) {
  int fd = ::memfd_create("kmind-document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  if (fd < 0) return -1;
  bool ok = true;
  for (const auto& [data, size] : parts.bytes) {
    if (!ok) break;
    ok = size == 0 || write_all(fd, data, size);
  }
  if (ok) ok = ::fcntl(fd, F_ADD_SEALS, korvel::platform::gtk::kHandOffSeals) == 0;
  if (!ok) {
    ::close(fd);
    return -1;
  }
  return fd;
}

struct Pending {
  JSCValue* done;
};

void call_done(JSCValue* done, const char* id, const char* reason) {
  JSCContext* context = jsc_value_get_context(done);
  JSCValue* first = id ? jsc_value_new_string(context, id) : jsc_value_new_null(context);
  JSCValue* second = reason ? jsc_value_new_string(context, reason) : jsc_value_new_null(context);
  JSCValue* result = jsc_value_function_call(done, JSC_TYPE_VALUE, first, JSC_TYPE_VALUE, second, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(first);
  g_object_unref(second);
}

void on_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  std::string id, reason = "the window did not take the document";
  if (reply) {
    GVariant* params = webkit_user_message_get_parameters(reply);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bs)"))) {
      gboolean ok = FALSE;
      const char* text = nullptr;
      g_variant_get(params, "(b&s)", &ok, &text);
      if (ok) id = text;
      else reason = text;
    }
    g_object_unref(reply);
  } else if (error) {
    reason = error->message;
  }
  if (error) g_error_free(error);
  call_done(pending->done, id.empty() ? nullptr : id.c_str(), id.empty() ? reason.c_str() : nullptr);
  g_object_unref(pending->done);
  delete pending;
}

// The page's calls carry the bridge token the window gave this process.
bool is_our_token(JSCValue* token) {
  if (!jsc_value_is_string(token)) return false;
  char* given = jsc_value_to_string(token);
  bool ours = given && g_token == given;
  g_free(given);
  return ours;
}

// One hand-off while its bytes are copied: the page's main thread goes on meanwhile (a
// picture's pixels come in bands, the next one read while this one is copied).
struct Copy {
  WebKitWebPage* page = nullptr;
  JSCValue* done = nullptr;
  Parts parts;
  int fd = -1;
  ~Copy() {
    if (fd >= 0) ::close(fd);
    if (done) g_object_unref(done);
    if (page) g_object_unref(page);
  }
};

void copy_on_thread(GTask* task, gpointer, gpointer data, GCancellable*) {
  auto* copy = static_cast<Copy*>(data);
  gint64 start = g_get_monotonic_time();
  copy->fd = sealed_copy(copy->parts);
  // For the save benchmark: how long the copy into shared memory took.
  if (const char* log = g_getenv("KMIND_SAVE_TIMES")) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "copy %.1f %llu\n", (g_get_monotonic_time() - start) / 1000.0,
                   static_cast<unsigned long long>(copy->parts.total));
      std::fclose(out);
    }
  }
  g_task_return_boolean(task, copy->fd >= 0);
}

// Back on the page's thread: the arrays are let go here (not where the task happens to be
// finalized, which may be the copying thread), and the file goes to the window.
void copied(GObject*, GAsyncResult* result, gpointer) {
  std::unique_ptr<Copy> copy(static_cast<Copy*>(g_task_get_task_data(G_TASK(result))));
  if (copy->fd < 0) {
    call_done(copy->done, nullptr, "the bytes could not be copied into shared memory");
    return;
  }
  GUnixFDList* fds = g_unix_fd_list_new_from_array(&copy->fd, 1);  // takes the descriptor
  copy->fd = -1;
  WebKitUserMessage* message = webkit_user_message_new_with_fd_list(
      korvel::platform::gtk::kHandOffMessage, g_variant_new("(st)", g_token.c_str(), copy->parts.total), fds);
  g_object_unref(fds);
  auto* pending = new Pending{JSC_VALUE(g_object_ref(copy->done))};
  webkit_web_page_send_message_to_view(copy->page, message, nullptr, on_reply, pending);
}

gboolean hand_off(GPtrArray* args, gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(data);
  if (args->len != 3) return FALSE;
  auto* token = static_cast<JSCValue*>(args->pdata[0]);
  auto* parts = static_cast<JSCValue*>(args->pdata[1]);
  auto* done = static_cast<JSCValue*>(args->pdata[2]);
  if (!is_our_token(token) || !jsc_value_is_function(done)) return FALSE;
  auto* copy = new Copy;
  if (!take_parts(parts, copy->parts)) {
    delete copy;
    return FALSE;
  }
  copy->page = WEBKIT_WEB_PAGE(g_object_ref(page));
  copy->done = JSC_VALUE(g_object_ref(done));
  GTask* task = g_task_new(nullptr, nullptr, copied, nullptr);
  g_task_set_task_data(task, copy, nullptr);  // deleted by copied()
  g_task_run_in_thread(task, copy_on_thread);
  g_object_unref(task);
  return TRUE;
}

void call_done_with(JSCValue* done, JSCValue* first, const char* reason) {
  JSCContext* context = jsc_value_get_context(done);
  JSCValue* second = reason ? jsc_value_new_string(context, reason) : jsc_value_new_null(context);
  JSCValue* result = jsc_value_function_call(done, JSC_TYPE_VALUE, first, JSC_TYPE_VALUE, second, G_TYPE_NONE);
  if (result) g_object_unref(result);
  g_object_unref(second);
}

bool read_all(int fd, guint8* into, gsize size) {
  for (gsize done = 0; done < size;) {
    ssize_t n = ::pread(fd, into + done, size - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<gsize>(n);
  }
  return true;
}

// The bytes as a Uint8Array; null (and `reason` set) when the file is refused. Read straight
// into the array's own memory: this engine keeps array memory in a region of its own and
// will not wrap a mapping.
JSCValue* bytes_of(JSCContext* context, int fd, guint64 size, std::string& reason) {
  if (const char* refusal = korvel::platform::gtk::sealed_file_refusal(fd, size, korvel::platform::gtk::kTakeLimit)) {
    reason = refusal;
    return nullptr;
  }
  gint64 start = g_get_monotonic_time();
  JSCValue* array = jsc_value_new_typed_array(context, JSC_TYPED_ARRAY_UINT8, size);
  gint64 made = g_get_monotonic_time();
  gsize length = 0;
  auto* data = array ? static_cast<guint8*>(jsc_value_typed_array_get_data(array, &length)) : nullptr;
  if (!array || length != size || (size > 0 && (!data || !read_all(fd, data, size)))) {
    if (array) g_object_unref(array);
    reason = "the bytes could not be given to the page";
    return nullptr;
  }
  // For the open benchmark: making the array and reading the file into it.
  if (const char* log = g_getenv("KMIND_OPEN_TIMES")) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "array %.1f %.1f %llu\n", (made - start) / 1000.0, (g_get_monotonic_time() - made) / 1000.0,
                   static_cast<unsigned long long>(size));
      std::fclose(out);
    }
  }
  return array;
}

void on_take_reply(GObject* source, GAsyncResult* result, gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  JSCContext* context = jsc_value_get_context(pending->done);
  GError* error = nullptr;
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, &error);
  std::string reason = "the window did not give the bytes";
  JSCValue* bytes = nullptr;
  if (reply) {
    GVariant* params = webkit_user_message_get_parameters(reply);
    GUnixFDList* fds = webkit_user_message_get_fd_list(reply);
    if (params && g_variant_is_of_type(params, G_VARIANT_TYPE("(bts)"))) {
      gboolean ok = FALSE;
      guint64 size = 0;
      const char* text = nullptr;
      g_variant_get(params, "(bt&s)", &ok, &size, &text);
      if (!ok) {
        reason = text;
      } else if (!fds || g_unix_fd_list_get_length(fds) != 1) {
        reason = "the bytes came without their file";
      } else {
        int fd = g_unix_fd_list_get(fds, 0, nullptr);  // a duplicate of our own
        if (fd < 0) reason = "the bytes came without their file";
        else {
          bytes = bytes_of(context, fd, size, reason);
          ::close(fd);
        }
      }
    }
    g_object_unref(reply);
  } else if (error) {
    reason = error->message;
  }
  if (error) g_error_free(error);
  JSCValue* first = bytes ? bytes : jsc_value_new_null(context);
  call_done_with(pending->done, first, bytes ? nullptr : reason.c_str());
  g_object_unref(first);
  g_object_unref(pending->done);
  delete pending;
}

gboolean take(GPtrArray* args, gpointer data) {
  auto* page = static_cast<WebKitWebPage*>(data);
  if (args->len != 3) return FALSE;
  auto* token = static_cast<JSCValue*>(args->pdata[0]);
  auto* id = static_cast<JSCValue*>(args->pdata[1]);
  auto* done = static_cast<JSCValue*>(args->pdata[2]);
  if (!is_our_token(token) || !jsc_value_is_string(id) || !jsc_value_is_function(done)) return FALSE;
  char* name = jsc_value_to_string(id);
  WebKitUserMessage* message =
      webkit_user_message_new(korvel::platform::gtk::kTakeMessage, g_variant_new("(ss)", g_token.c_str(), name ? name : ""));
  g_free(name);
  auto* pending = new Pending{JSC_VALUE(g_object_ref(done))};
  webkit_web_page_send_message_to_view(page, message, nullptr, on_take_reply, pending);
  return TRUE;
}

void define_function(JSCContext* context, const char* name, GCallback callback, WebKitWebPage* page) {
  JSCValue* function = jsc_value_new_function_variadic(context, name, callback, page, nullptr, G_TYPE_BOOLEAN);
  JSCValue* global = jsc_context_get_global_object(context);
  jsc_value_object_define_property_data(global, name, JSC_VALUE_PROPERTY_CONFIGURABLE, function);
  g_object_unref(global);
  g_object_unref(function);
}

void window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
  // The same door as the shell interface: the app's own page, its top frame.
  if (!webkit_frame_is_main_frame(frame)) return;
  const char* uri = webkit_frame_get_uri(frame);
  if (!uri || !g_str_has_prefix(uri, "kmind://app/")) return;
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  define_function(context, kFunctionName, G_CALLBACK(hand_off), page);
  define_function(context, kTakeFunctionName, G_CALLBACK(take), page);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension*,
                                                                                const GVariant* data) {
  auto* value = const_cast<GVariant*>(data);
  if (!value || !g_variant_is_of_type(value, G_VARIANT_TYPE_STRING)) return;
  g_token = g_variant_get_string(value, nullptr);
  if (g_token.empty()) return;
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared", G_CALLBACK(window_object_cleared),
                   nullptr);
}
