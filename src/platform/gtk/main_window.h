#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <string>

#include "host/context.h"
#include "platform/window.h"

namespace korvel::platform::gtk {

// The frameless main window. It is created mapped but unseen (transparent and shaped to
// one pixel): a GtkWindow that is hidden while the page loads never runs animation frames.
class MainWindow final : public Window {
 public:
  explicit MainWindow(const WindowSettings& settings);
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  void attach(GtkWidget* web_view);
  GtkWindow* gtk_window() const { return GTK_WINDOW(window_); }

  std::string label() const override { return label_; }
  Result<std::int64_t> native_handle() override;
  Status maximize() override;
  Status show() override;
  Status focus() override;
  void uncloak() override;
  bool revealed() const { return revealed_; }

  void minimize();
  void toggle_maximize();
  void set_title(const std::string& title);
  void start_dragging();
  void destroy();

  // Called on the window manager's close (and on the page's close button).
  std::function<void()> on_close_request;
  // Called once the window is gone.
  std::function<void()> on_destroyed;

 private:
  static gboolean handle_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void handle_destroy(GtkWidget*, gpointer self);
  static gboolean handle_state(GtkWidget*, GdkEventWindowState* event, gpointer self);
  static gboolean handle_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean handle_motion(GtkWidget*, GdkEventMotion* event, gpointer self);
  static gboolean handle_view_drawn(GtkWidget*, cairo_t*, gpointer self);
  bool edge_at(double x, double y, GdkWindowEdge* edge) const;
  void cloak();
  void uncloak_after(guint ms);
  void uncloak_now();

  std::string label_;
  GtkWidget* window_ = nullptr;
  GtkWidget* web_view_ = nullptr;
  bool maximized_ = false;
  bool revealed_ = false;
  bool destroyed_ = false;
  // Asked to uncloak, waiting for the window manager to maximize the window first.
  bool uncloak_pending_ = false;
  // Asked to uncloak once the view has drawn again.
  bool uncloak_after_draw_ = false;
  guint uncloak_timer_ = 0;
  bool edge_cursor_ = false;
  // The last primary press, which a window move started later refers to.
  guint press_button_ = 0;
  double press_root_x_ = 0, press_root_y_ = 0;
  guint32 press_time_ = 0;
};

}  // namespace korvel::platform::gtk
