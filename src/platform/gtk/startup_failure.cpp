// A start-up that cannot go on says why: on stderr always, and in a dialog when a display
// can be had, so a user who started the program from a file manager sees it too.
#include <cstdio>

#include "platform/gtk/web_shell.h"

namespace korvel::platform {

void report_startup_failure(const std::string& text) {
  std::fprintf(stderr, "%s\n", text.c_str());
  std::fflush(stderr);
  gdk_set_allowed_backends("x11");
  if (!gtk_init_check(nullptr, nullptr)) return;
  // The test build cannot answer a modal dialog: it says that one would have been shown.
  if (gtk::automation_enabled()) {
    std::fprintf(stderr, "startup dialog: %s\n", text.c_str());
    std::fflush(stderr);
    return;
  }
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_CLOSE, "%s",
                                             text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "Korvel导图");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

}  // namespace korvel::platform
