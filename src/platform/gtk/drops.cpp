// Files dragged onto the window reach the page as "enter"/"over"/"drop"/"leave" events; the
// web view never sees them, so a dropped file can never replace the page.
#include "documents/shown_paths.h"
#include "platform/gtk/web_shell.h"
#include "platform/posix/posix.h"

namespace korvel::platform::gtk {
namespace {

GdkAtom uri_list_atom() { return gdk_atom_intern_static_string("text/uri-list"); }

std::string paths_json(const std::vector<std::string>& paths) {
  // A stand-in must not be a name that exists, so the files are asked.
  static posix::PosixFileSystem files;
  std::string out = "[";
  for (std::size_t i = 0; i < paths.size(); ++i) {
    if (i) out += ',';
    out += json_string(shown_path(files, paths[i]));
  }
  return out + "]";
}

void emit_drop_event(WebShell& shell, const char* type, const std::vector<std::string>* paths) {
  std::string payload = std::string("{\"type\":\"") + type + "\"";
  if (paths) payload += ",\"paths\":" + paths_json(*paths);
  emit_page_event(shell, "file-drop", payload + "}");
}

using Phase = WebShell::DragPhase;

gboolean emit_leave(gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  shell->leave_source = 0;
  if (shell->drop_pending) return G_SOURCE_REMOVE;
  // Left before the paths came: the page has heard nothing, so it hears no leave either.
  if (shell->drag_phase == Phase::entered) emit_drop_event(*shell, "leave", nullptr);
  shell->drag_phase = Phase::idle;
  return G_SOURCE_REMOVE;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  if (shell->leave_source) {
    g_source_remove(shell->leave_source);
    shell->leave_source = 0;
  }
  // Only files are taken; a dragged text or link is refused here and never reaches the page.
  if (gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
    gdk_drag_status(context, static_cast<GdkDragAction>(0), time);
    return TRUE;
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  if (shell->drag_phase == Phase::idle) {
    shell->drag_phase = Phase::awaiting_enter;
    // The paths of "enter" come with the data, which is asked for once.
    gtk_drag_get_data(widget, context, uri_list_atom(), time);
  } else if (shell->drag_phase == Phase::entered) {
    emit_drop_event(*shell, "over", nullptr);
  }
  return TRUE;
}

void on_leave(GtkWidget* widget, GdkDragContext*, guint, gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  g_signal_stop_emission_by_name(widget, "drag-leave");
  // GTK sends a leave right before a drop: wait a moment to tell the two apart.
  if (!shell->leave_source) shell->leave_source = g_timeout_add(50, emit_leave, shell);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint, gint, guint time, gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  if (shell->leave_source) {
    g_source_remove(shell->leave_source);
    shell->leave_source = 0;
  }
  if (gtk_drag_dest_find_target(widget, context, nullptr) == GDK_NONE) {
    gtk_drag_finish(context, FALSE, FALSE, time);
    return TRUE;
  }
  shell->drop_pending = true;
  gtk_drag_get_data(widget, context, uri_list_atom(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint,
             guint time, gpointer data) {
  auto* shell = static_cast<WebShell*>(data);
  g_signal_stop_emission_by_name(widget, "drag-data-received");
  const guchar* raw = gtk_selection_data_get_data(selection);
  std::string text = raw ? std::string(reinterpret_cast<const char*>(raw),
                                       static_cast<std::size_t>(std::max(0, gtk_selection_data_get_length(selection))))
                         : std::string();
  std::vector<std::string> paths = paths_from_uri_list(text.c_str());
  if (shell->drag_phase == Phase::awaiting_enter) {
    // A drop asked for its own copy, which comes next.
    shell->drag_phase = Phase::entered;
    emit_drop_event(*shell, "enter", &paths);
  } else if (shell->drop_pending) {
    shell->drop_pending = false;
    shell->drag_phase = Phase::idle;
    gtk_drag_finish(context, TRUE, FALSE, time);
    emit_drop_event(*shell, "drop", &paths);
  }
  // Otherwise a late reply for a drag that has left: nothing to tell.
}

}  // namespace

std::vector<std::string> paths_from_uri_list(const char* text) {
  std::vector<std::string> paths;
  if (!text) return paths;
  gchar** uris = g_uri_list_extract_uris(text);
  for (gchar** it = uris; it && *it; ++it) {
    gchar* path = g_filename_from_uri(*it, nullptr, nullptr);
    if (path) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  g_strfreev(uris);
  return paths;
}

void install_file_drops(WebShell& shell) {
  GtkWidget* view = GTK_WIDGET(shell.web_view);
  GtkTargetEntry targets[] = {{const_cast<gchar*>("text/uri-list"), 0, 0}};
  gtk_drag_dest_set(view, static_cast<GtkDestDefaults>(0), targets, 1, GDK_ACTION_COPY);
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), &shell);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), &shell);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), &shell);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), &shell);
}

}  // namespace korvel::platform::gtk
