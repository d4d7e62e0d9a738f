// run_shell for GTK 3 + WebKitGTK: one frameless window filled by one web view.
#include <unistd.h>

#include <cstdio>

#include "platform/gtk/web_shell.h"

namespace korvel::platform {
namespace {

using gtk::WebShell;

void load_window_icon(WebShell& shell) {
  const EmbeddedFile* file = find_embedded_file(shell.context->page_files, "assets/app-icon.png");
  auto bytes = file ? inflate_embedded_file(*file) : std::nullopt;
  if (!bytes) return;
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes->data()), bytes->size(), nullptr) &&
      gdk_pixbuf_loader_close(loader, nullptr)) {
    GdkPixbuf* full = gdk_pixbuf_loader_get_pixbuf(loader);
    GdkPixbuf* icon = gdk_pixbuf_scale_simple(full, 32, 32, GDK_INTERP_BILINEAR);
    gtk_window_set_icon(shell.window->gtk_window(), icon);
    g_object_unref(icon);
  } else {
    gdk_pixbuf_loader_close(loader, nullptr);
  }
  g_object_unref(loader);
}

WebKitWebView* create_view(WebShell& shell) {
  WebKitUserContentManager* manager = webkit_user_content_manager_new();
  gtk::install_bridge(shell, manager);
  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  webkit_settings_set_javascript_can_access_clipboard(settings, TRUE);
  webkit_settings_set_enable_write_console_messages_to_stdout(settings, gtk::automation_enabled());
  auto* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shell.web_context,
                                            "user-content-manager", manager, "settings", settings,
                                            "is-controlled-by-automation", gtk::automation_enabled(), nullptr));
  g_object_unref(settings);
  g_object_unref(manager);
  GdkRGBA background;
  gdk_rgba_parse(&background, shell.context->window.background.c_str());
  webkit_web_view_set_background_color(view, &background);
  return view;
}

gboolean reveal_fallback(gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  if (shell->hooks.reveal_fallback) shell->hooks.reveal_fallback(*shell->window);
  return G_SOURCE_REMOVE;
}

}  // namespace

std::string run_shell(const AppContext& context, ShellHooks hooks) {
  // X11 window ids are what the lock marker records and what raises another window.
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return "cannot open the display";

  static WebShell shell;
  shell.context = &context;
  shell.hooks = std::move(hooks);
  shell.web_context = webkit_web_context_new();
  gtk::install_scheme(shell);
  gtk::install_automation(shell);
  gtk::install_web_extension(shell);

  // The window is mapped unseen long before it is revealed: the desktop's start-up
  // feedback ends at the reveal (MainWindow::uncloak), not at this first map.
  gtk_window_set_auto_startup_notification(FALSE);
  shell.window = std::make_unique<gtk::MainWindow>(context.window);
  shell.web_view = create_view(shell);
  gtk::install_navigation_guards(shell);
  gtk::install_document_handoff(shell);
  gtk::install_file_drops(shell);
  // The web process starts now, while the window and the set-up step are made. Its requests
  // (page files and commands alike) are served only once the loop runs, so the set-up step
  // still comes before the page can ask anything.
  shell.entry_uri = std::string(gtk::kOrigin) + "/" + context.window.entry;
  webkit_web_view_load_uri(shell.web_view, shell.entry_uri.c_str());

  shell.window->on_close_request = [] { gtk::emit_page_event(shell, "close-requested", "null"); };
  shell.window->on_destroyed = [] { gtk_main_quit(); };
  shell.window->attach(GTK_WIDGET(shell.web_view));
  load_window_icon(shell);

  if (shell.hooks.setup) shell.hooks.setup(*shell.window);
  if (shell.hooks.reveal_fallback_ms > 0)
    g_timeout_add(static_cast<guint>(gtk::automation_reveal_fallback_ms(shell.hooks.reveal_fallback_ms)),
                  reveal_fallback, &shell);

  gtk_widget_grab_focus(GTK_WIDGET(shell.web_view));
  gtk_main();
  // The page destroyed the window: the process ends here; nothing else runs at exit.
  if (shell.hooks.before_exit) shell.hooks.before_exit();
  std::fflush(nullptr);
  _exit(0);
}

}  // namespace korvel::platform
