/*
 * Asks the user for a path or a yes through modal GTK dialogs. Opening and saving share one
 * routine and differ only by the chooser action, while replacing is asked in a separate message
 * box. Each call blocks in a nested main loop until the user answers, so other handlers of the
 * program can run meanwhile. Anything but acceptance comes back as no path or as false.
 */
#include <gtk/gtk.h>

#include "platform/gtk/main_window.h"
#include "platform/gtk/native_services.h"

namespace korvel::platform::gtk {
namespace {

// Null for a Window of another kind; the dialog then opens without a parent.
GtkWindow* parent_of(Window& owner) {
  auto* window = dynamic_cast<MainWindow*>(&owner);
  return window ? window->gtk_window() : nullptr;
}

// "kmind" -> "*.[kK][mM][iI][nN][dD]": GTK patterns are case-sensitive.
std::string any_case_pattern(const std::string& extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    char lower = g_ascii_tolower(c), upper = g_ascii_toupper(c);
    // Digits and signs have no case and stay bare: "mp3" becomes "*.[mM][pP]3".
    if (lower == upper) {
      pattern += c;
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

std::optional<std::string> run(Window& owner, const FileDialogOptions& options, GtkFileChooserAction action) {
  bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.c_str(), parent_of(owner), action,
                                                             saving ? "保存" : "打开", "取消");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (options.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, options.filter->name.c_str());
    for (const auto& extension : options.filter->extensions)
      gtk_file_filter_add_pattern(filter, any_case_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, filter);  // takes the reference
  }
  if (options.start_on_desktop) {
    const char* desktop = g_get_user_special_dir(G_USER_DIRECTORY_DESKTOP);
    // Without an existing desktop folder the chooser keeps its own starting folder.
    if (desktop && g_file_test(desktop, G_FILE_TEST_IS_DIR)) gtk_file_chooser_set_current_folder(chooser, desktop);
  }
  if (saving) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!options.default_name.empty()) gtk_file_chooser_set_current_name(chooser, options.default_name.c_str());
  }
  std::optional<std::string> answer;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    // Null when the choice has no local path, so the answer stays empty even after acceptance.
    if (char* path = gtk_file_chooser_get_filename(chooser)) {
      answer = std::string(path);
      g_free(path);
    }
  }
  // A native chooser is no widget: dropping this reference releases it, where the message box
  // below needs gtk_widget_destroy.
  g_object_unref(dialog);
  return answer;
}

}  // namespace

std::optional<std::string> GtkFileDialogs::open_file(Window& owner, const FileDialogOptions& options) {
  return run(owner, options, GTK_FILE_CHOOSER_ACTION_OPEN);
}

std::optional<std::string> GtkFileDialogs::save_file(Window& owner, const FileDialogOptions& options) {
  return run(owner, options, GTK_FILE_CHOOSER_ACTION_SAVE);
}

bool GtkFileDialogs::confirm_replace(Window& owner, const std::string& path) {
  char* name = g_filename_display_basename(path.c_str());
  GtkWidget* dialog = gtk_message_dialog_new(parent_of(owner), static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                                             GTK_MESSAGE_QUESTION, GTK_BUTTONS_NONE, "“%s”已存在，要替换它吗？", name);
  // The message was formatted into the dialog's own text, so the name can go.
  g_free(name);
  gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "替换后，原文件的内容将被覆盖。");
  gtk_dialog_add_buttons(GTK_DIALOG(dialog), "取消", GTK_RESPONSE_CANCEL, "替换", GTK_RESPONSE_ACCEPT, nullptr);
  // Enter alone keeps the existing file.
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // Escape or closing the box gives another response, which counts as no.
  bool yes = gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT;
  gtk_widget_destroy(dialog);
  return yes;
}

}  // namespace korvel::platform::gtk
