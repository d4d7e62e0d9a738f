// The script bridge: the page's calls arrive as one JSON text per message and are answered
// with a reply text; events go the other way as script calls into the page.
#include <jsc/jsc.h>

#include "host/bridge_protocol.h"
#include "host/embedded_files.h"
#include "platform/gtk/web_shell.h"
#include "platform/memory.h"

namespace korvel::platform::gtk {

// The picture exports' encoder, one band of pixels per call (raster_command.cpp).
Answer encode_raster(WebShell& shell, const Json* args);

namespace {

constexpr const char* kHandlerName = "korvel";
constexpr const char* kTokenPlaceholder = "@SHELL_TOKEN@";

std::string make_token() {
  std::string token;
  for (int i = 0; i < 4; ++i) {
    char part[9];
    g_snprintf(part, sizeof part, "%08x", g_random_int());
    token += part;
  }
  return token;
}

Answer window_operation(WebShell& shell, const BridgeMessage& message) {
  if (!shell.context->window_permissions.count(message.name))
    return Answer::failure("window." + message.name + " not allowed for window main");
  MainWindow& window = *shell.window;
  const std::string& op = message.name;
  if (op == "minimize") window.minimize();
  else if (op == "maximize") (void)window.maximize();
  else if (op == "toggle_maximize") window.toggle_maximize();
  else if (op == "close") {
    // Raises the close request, which the page answers; the window stays for now.
    if (window.on_close_request) window.on_close_request();
  } else if (op == "destroy") window.destroy();
  else if (op == "start_dragging") window.start_dragging();
  else if (op == "set_title") {
    ArgReader reader("window.set_title", message.args ? &*message.args : nullptr);
    auto title = reader.string("title");
    if (!title) return Answer::failure(*reader.error());
    window.set_title(*title);
  } else {
    return Answer::failure("unknown window operation " + op);
  }
  return Answer::success("null");
}

#ifdef KMIND_ALLOW_AUTOMATION
// Test build only: takes {bytes, size}, answers how many bytes came and size bytes back.
Answer bench_echo(WebShell& shell, const BridgeMessage& message) {
  const Json* args = message.args ? &*message.args : nullptr;
  ArgReader reader("bench", args, shell.hooks.blobs);
  auto bytes = reader.bytes("bytes");
  if (!bytes) return Answer::failure(*reader.error());
  std::size_t size = (*args)["size"].is_number_unsigned() ? (*args)["size"].get<std::size_t>() : 0;
  OpenedDocument echo{std::to_string(bytes->size()), "bench", "", "", Bytes(size, 7)};
  return Answer::success(to_json(echo, shell.hooks.blobs));
}
#endif

// Nullopt when the call is answered later, through `later`.
std::optional<Answer> handle_message(WebShell& shell, const BridgeMessage& message, std::function<void(Answer)> later) {
  if (message.kind == "window") return window_operation(shell, message);
#ifdef KMIND_ALLOW_AUTOMATION
  if (message.kind == "bench") return bench_echo(shell, message);
#endif
  if (message.kind != "command") return Answer::failure("unknown message kind");
#ifdef KMIND_ALLOW_AUTOMATION
  if (message.name == "show_main_window" && automation_holds_page_reveal()) return Answer::success("null");
#endif
  const Json* args = message.args ? &*message.args : nullptr;
  if (message.name == "encode_raster") return encode_raster(shell, args);
  if (shell.hooks.deferred_command && shell.hooks.deferred_command(message.name, args, *shell.window, std::move(later)))
    return std::nullopt;
  auto answer = shell.hooks.command(message.name, args, *shell.window);
  if (!answer) return Answer::failure("command " + message.name + " not found");
  // An export's file went through the heap on its way to the disk (the encoder's answer, the
  // save's read of it), and glibc keeps such blocks: 13 MB after a 13,148 × 13,360 px PNG of
  // 6 MB, given back here in 0.3-3.5 ms.
  if (message.name == "save_export") release_free_memory();
  return *answer;
}

std::optional<Answer> handle_text(WebShell& shell, const std::string& text, std::function<void(Answer)> later) {
  auto message = parse_bridge_message(text);
  if (!message) return Answer::failure(message.error());
  if (message->token != shell.token) return Answer::failure("the caller is not the app's page");
  auto answer = handle_message(shell, *message, std::move(later));
  // Every call takes its entries at once, a later answer included; what it left is lost.
  if (shell.hooks.blobs && message->args) shell.hooks.blobs->drop_named(*message->args);
  return answer;
}

void send_reply(JSCContext* context, WebKitScriptMessageReply* reply, const Answer& answer) {
  std::string encoded = encode_reply(answer);
  JSCValue* result = jsc_value_new_string(context, encoded.c_str());
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
}

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  JSCContext* context = jsc_value_get_context(value);
  // Only the app's own page may talk to the native half.
  if (!is_app_uri(webkit_web_view_get_uri(shell->web_view)) || !jsc_value_is_string(value)) {
    send_reply(context, reply, Answer::failure("the caller is not the app's page"));
    return TRUE;
  }
  char* raw = jsc_value_to_string(value);
  std::string text = raw ? raw : "";
  g_free(raw);
  // A later answer keeps the reply and its context until it comes.
  webkit_script_message_reply_ref(reply);
  g_object_ref(context);
  auto later = [context, reply](Answer answer) {
    send_reply(context, reply, answer);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  };
  if (auto answer = handle_text(*shell, text, later)) later(*answer);
  return TRUE;
}

}  // namespace

void install_bridge(WebShell& shell, WebKitUserContentManager* manager) {
  shell.token = make_token();
  const EmbeddedFile* file = find_embedded_file(shell.context->shell_files, "shell-interface.js");
  std::optional<std::string> source = file ? inflate_embedded_file(*file) : std::nullopt;
  if (!source) g_error("the shell interface script is missing");
  auto at = source->find(kTokenPlaceholder);
  if (at != std::string::npos) source->replace(at, std::strlen(kTokenPlaceholder), shell.token);

  const gchar* allow[] = {"kmind://app/*", nullptr};
  WebKitUserScript* script =
      webkit_user_script_new(source->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);

  g_signal_connect(manager, "script-message-with-reply-received::korvel", G_CALLBACK(on_message), &shell);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, kHandlerName, nullptr);
}

void emit_page_event(WebShell& shell, const char* event, const std::string& payload_json) {
  std::string script = "window.__korvelShell&&window.__korvelShell.__emit(" + json_string(shell.token) + "," +
                       json_string(event) + "," + payload_json + ")";
  webkit_web_view_evaluate_javascript(shell.web_view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

}  // namespace korvel::platform::gtk
