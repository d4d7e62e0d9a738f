#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <vector>

#include "host/context.h"
#include "platform/gtk/main_window.h"
#include "platform/shell.h"

namespace korvel::platform::gtk {

inline constexpr const char* kScheme = "kmind";
inline constexpr const char* kOrigin = "kmind://app";

// Everything the running shell holds: the window, its web view and the hooks.
struct WebShell {
  const AppContext* context = nullptr;
  ShellHooks hooks;
  std::unique_ptr<MainWindow> window;
  WebKitWebContext* web_context = nullptr;
  WebKitWebView* web_view = nullptr;
  std::string token;
  // The entry page's address, and whether it has been let in (it is, once).
  std::string entry_uri;
  bool entry_loaded = false;

  // File drops in progress. Data replies come in the order they were asked for: the first
  // of a drag is the one for "enter", a later one the one for "drop".
  enum class DragPhase { idle, awaiting_enter, entered };
  DragPhase drag_phase = DragPhase::idle;
  bool drop_pending = false;
  guint leave_source = 0;
};

// Sends an event to the page's listeners, e.g. "close-requested" or "file-drop".
void emit_page_event(WebShell& shell, const char* event, const std::string& payload_json);

bool is_app_uri(const char* uri);

void install_scheme(WebShell& shell);
void install_bridge(WebShell& shell, WebKitUserContentManager* manager);
void install_navigation_guards(WebShell& shell);
void install_file_drops(WebShell& shell);
void install_automation(WebShell& shell);
// The web process helper that hands documents over in shared memory (web_extension_host.cpp).
void install_web_extension(WebShell& shell);
void install_document_handoff(WebShell& shell);

// Test build only (otherwise false, and the given time): whether the page's reveal request
// is to be ignored, and how long the host waits before it reveals the window itself.
bool automation_enabled();
bool automation_holds_page_reveal();
int automation_reveal_fallback_ms(int ms);

// Files of a text/uri-list as local paths; other URIs are left out.
std::vector<std::string> paths_from_uri_list(const char* text);

}  // namespace korvel::platform::gtk
