#include "platform/gtk/main_window.h"

#include "host/window_title.h"

#include <gdk/gdkx.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status

namespace korvel::platform::gtk {
namespace {

// Without a system frame the window is resized from this band along its edges.
constexpr double kResizeBand = 6.0;
// The window manager maximizes a moment after it is asked (openbox under Xvfb: a few ms,
// more on a busy machine); uncloaked before, the window would show at its default size
// first. Maximized late, the page gets a few frames to draw at the new size.
constexpr guint kSettleMs = 60;
// A window manager that does not maximize, or none at all: show the window anyway.
constexpr guint kMaximizeWaitMs = 500;

const char* cursor_for(GdkWindowEdge edge) {
  switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    default: return "se-resize";
  }
}

}  // namespace

MainWindow::MainWindow(const WindowSettings& settings) : label_(settings.label) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(window_);
  gtk_window_set_title(window, settings.title.c_str());
  gtk_window_set_decorated(window, settings.decorations);
  gtk_window_set_resizable(window, settings.resizable);
  gtk_window_set_default_size(window, settings.width, settings.height);
  GdkGeometry hints{};
  hints.min_width = settings.min_width;
  hints.min_height = settings.min_height;
  gtk_window_set_geometry_hints(window, nullptr, &hints, GDK_HINT_MIN_SIZE);

  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "window { background-color: " + settings.background + "; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  g_signal_connect(window_, "delete-event", G_CALLBACK(handle_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(handle_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(handle_state), this);
}

void MainWindow::attach(GtkWidget* web_view) {
  web_view_ = web_view;
  gtk_container_add(GTK_CONTAINER(window_), web_view);
  gtk_widget_add_events(web_view, GDK_POINTER_MOTION_MASK | GDK_BUTTON_PRESS_MASK);
  g_signal_connect(web_view, "button-press-event", G_CALLBACK(handle_press), this);
  g_signal_connect(web_view, "motion-notify-event", G_CALLBACK(handle_motion), this);
  g_signal_connect_after(web_view, "draw", G_CALLBACK(handle_view_drawn), this);
  gtk_widget_realize(window_);
  cloak();
  // Maximized while still unseen, so that the page lays out and draws its first frame at the
  // size it is revealed at; the reveal's own maximize then changes nothing.
  gtk_window_maximize(GTK_WINDOW(window_));
  gtk_widget_show_all(window_);
}

void MainWindow::cloak() {
  gtk_widget_set_opacity(window_, 0.0);
  cairo_rectangle_int_t pixel{0, 0, 1, 1};
  cairo_region_t* region = cairo_region_create_rectangle(&pixel);
  gtk_widget_shape_combine_region(window_, region);
  gtk_widget_input_shape_combine_region(window_, region);
  cairo_region_destroy(region);
}

void MainWindow::uncloak() {
  if (destroyed_ || revealed_) return;
  uncloak_pending_ = !maximized_;
  // Already at its size: the view's next drawing (the focus just given redraws it) is the
  // signal; the settle time only bounds the wait should none come.
  uncloak_after_draw_ = maximized_;
  uncloak_after(maximized_ ? kSettleMs : kMaximizeWaitMs);
}

void MainWindow::uncloak_after(guint ms) {
  if (uncloak_timer_) g_source_remove(uncloak_timer_);
  uncloak_timer_ = g_timeout_add(ms, [](gpointer self) {
    auto* window = static_cast<MainWindow*>(self);
    window->uncloak_timer_ = 0;
    window->uncloak_now();
    return G_SOURCE_REMOVE;
  }, this);
}

void MainWindow::uncloak_now() {
  uncloak_pending_ = false;
  uncloak_after_draw_ = false;
  if (destroyed_ || revealed_) return;
  gtk_widget_shape_combine_region(window_, nullptr);
  gtk_widget_input_shape_combine_region(window_, nullptr);
  gtk_widget_set_opacity(window_, 1.0);
  revealed_ = true;
  gtk_widget_queue_draw(window_);
  // The launcher's busy feedback lasts until the window can be seen.
  gdk_notify_startup_complete();
}

Result<std::int64_t> MainWindow::native_handle() {
  if (destroyed_) return Error{"the window handle is not available"};
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  if (!gdk_window) return Error{"the window handle is not available"};
  if (!GDK_IS_X11_WINDOW(gdk_window)) return Error{"unexpected window handle: not an X11 window"};
  return static_cast<std::int64_t>(GDK_WINDOW_XID(gdk_window));
}

Status MainWindow::maximize() {
  if (destroyed_) return Error{"the window is gone"};
  gtk_window_maximize(GTK_WINDOW(window_));
  return ok_status();
}

Status MainWindow::show() {
  if (destroyed_) return Error{"the window is gone"};
  gtk_widget_show_all(window_);
  return ok_status();
}

Status MainWindow::focus() {
  if (destroyed_) return Error{"the window is gone"};
  GdkWindow* gdk_window = gtk_widget_get_window(window_);
  guint32 time = gdk_window && GDK_IS_X11_WINDOW(gdk_window) ? gdk_x11_get_server_time(gdk_window)
                                                            : GDK_CURRENT_TIME;
  gtk_window_present_with_time(GTK_WINDOW(window_), time);
  if (web_view_) gtk_widget_grab_focus(web_view_);
  return ok_status();
}

void MainWindow::minimize() {
  if (!destroyed_) gtk_window_iconify(GTK_WINDOW(window_));
}

void MainWindow::toggle_maximize() {
  if (destroyed_) return;
  if (maximized_)
    gtk_window_unmaximize(GTK_WINDOW(window_));
  else
    gtk_window_maximize(GTK_WINDOW(window_));
}

void MainWindow::set_title(const std::string& title) {
  if (!destroyed_) gtk_window_set_title(GTK_WINDOW(window_), std::string(window_title_text(title)).c_str());
}

void MainWindow::start_dragging() {
  if (destroyed_ || press_button_ == 0) return;
  gtk_window_begin_move_drag(GTK_WINDOW(window_), static_cast<gint>(press_button_),
                             static_cast<gint>(press_root_x_), static_cast<gint>(press_root_y_), press_time_);
}

void MainWindow::destroy() {
  if (!destroyed_) gtk_widget_destroy(window_);
}

gboolean MainWindow::handle_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (window->on_close_request) {
    window->on_close_request();
    return TRUE;  // the page decides; it destroys the window itself
  }
  return FALSE;
}

void MainWindow::handle_destroy(GtkWidget*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->destroyed_ = true;
  if (window->uncloak_timer_) g_source_remove(window->uncloak_timer_);
  window->uncloak_timer_ = 0;
  if (window->on_destroyed) window->on_destroyed();
}

// Measured with WebKitGTK 2.50 under Xvfb and openbox: uncloaked before the view's first
// drawing after the reveal was asked for, the first frame on screen was the bare background
// in 6 of 10 starts; uncloaked once that drawing has finished, in none of 18.
gboolean MainWindow::handle_view_drawn(GtkWidget*, cairo_t*, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (window->uncloak_after_draw_) {
    window->uncloak_after_draw_ = false;
    window->uncloak_after(0);
  }
  return FALSE;
}

gboolean MainWindow::handle_state(GtkWidget*, GdkEventWindowState* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  window->maximized_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  if (window->maximized_ && window->uncloak_pending_) {
    window->uncloak_pending_ = false;
    window->uncloak_after(kSettleMs);
  }
  return FALSE;
}

bool MainWindow::edge_at(double x, double y, GdkWindowEdge* edge) const {
  if (maximized_ || !revealed_) return false;
  int width = gtk_widget_get_allocated_width(web_view_);
  int height = gtk_widget_get_allocated_height(web_view_);
  bool left = x < kResizeBand, right = x >= width - kResizeBand;
  bool top = y < kResizeBand, bottom = y >= height - kResizeBand;
  if (!(left || right || top || bottom)) return false;
  if (top && left) *edge = GDK_WINDOW_EDGE_NORTH_WEST;
  else if (top && right) *edge = GDK_WINDOW_EDGE_NORTH_EAST;
  else if (bottom && left) *edge = GDK_WINDOW_EDGE_SOUTH_WEST;
  else if (bottom && right) *edge = GDK_WINDOW_EDGE_SOUTH_EAST;
  else if (top) *edge = GDK_WINDOW_EDGE_NORTH;
  else if (bottom) *edge = GDK_WINDOW_EDGE_SOUTH;
  else if (left) *edge = GDK_WINDOW_EDGE_WEST;
  else *edge = GDK_WINDOW_EDGE_EAST;
  return true;
}

gboolean MainWindow::handle_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  if (event->type != GDK_BUTTON_PRESS) return FALSE;
  GdkWindowEdge edge;
  if (event->button == GDK_BUTTON_PRIMARY && window->edge_at(event->x, event->y, &edge)) {
    gtk_window_begin_resize_drag(GTK_WINDOW(window->window_), edge, static_cast<gint>(event->button),
                                 static_cast<gint>(event->x_root), static_cast<gint>(event->y_root), event->time);
    return TRUE;
  }
  window->press_button_ = event->button;
  window->press_root_x_ = event->x_root;
  window->press_root_y_ = event->y_root;
  window->press_time_ = event->time;
  return FALSE;
}

gboolean MainWindow::handle_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* window = static_cast<MainWindow*>(self);
  GdkWindowEdge edge;
  bool on_edge = (event->state & GDK_BUTTON1_MASK) == 0 && window->edge_at(event->x, event->y, &edge);
  GdkWindow* target = gtk_widget_get_window(widget);
  if (on_edge) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(target), cursor_for(edge));
    gdk_window_set_cursor(target, cursor);
    if (cursor) g_object_unref(cursor);
    window->edge_cursor_ = true;
    return TRUE;  // the page would put its own cursor back
  }
  if (window->edge_cursor_) {
    gdk_window_set_cursor(target, nullptr);
    window->edge_cursor_ = false;
  }
  return FALSE;
}

}  // namespace korvel::platform::gtk
