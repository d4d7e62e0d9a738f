// Lets WebKitWebDriver drive the main window. Only the test build of the program compiles
// this in; the shipped program never allows automation.
#include <cstdlib>
#include <cstring>

#include "platform/gtk/web_shell.h"

namespace korvel::platform::gtk {

#ifdef KMIND_ALLOW_AUTOMATION
namespace {

WebKitWebView* hand_over_view(WebKitAutomationSession*, gpointer data) {
  return static_cast<WebShell*>(data)->web_view;
}

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "kmind");
  webkit_application_info_set_version(info, 1, 0, 56);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(hand_over_view), data);
}

}  // namespace

bool automation_enabled() { return true; }

// Lets a test see the host's own reveal: the page's request is answered but not acted on.
bool automation_holds_page_reveal() {
  const char* value = g_getenv("KMIND_TEST_HOLD_REVEAL");
  return value && std::strcmp(value, "1") == 0;
}

int automation_reveal_fallback_ms(int ms) {
  const char* value = g_getenv("KMIND_TEST_REVEAL_FALLBACK_MS");
  if (!value) return ms;
  char* end = nullptr;
  long wanted = std::strtol(value, &end, 10);
  return end != value && *end == '\0' && wanted > 0 && wanted <= ms ? static_cast<int>(wanted) : ms;
}

void install_automation(WebShell& shell) {
  webkit_web_context_set_automation_allowed(shell.web_context, TRUE);
  g_signal_connect(shell.web_context, "automation-started", G_CALLBACK(automation_started), &shell);
}
#else
bool automation_enabled() { return false; }
bool automation_holds_page_reveal() { return false; }
int automation_reveal_fallback_ms(int ms) { return ms; }
void install_automation(WebShell&) {}
#endif

}  // namespace korvel::platform::gtk
