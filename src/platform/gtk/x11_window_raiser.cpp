#include "platform/gtk/native_services.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
// Xlib defines Status as a macro; ours is a type.
#undef Status

namespace korvel::platform::gtk {
namespace {

// A window id from a marker may name nothing; its BadWindow must not end the process.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// One short connection to the display, errors swallowed while it lives.
class Connection {
 public:
  Connection() : display_(XOpenDisplay(nullptr)) {
    if (display_) previous_ = XSetErrorHandler(ignore_errors);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection() {
    if (!display_) return;
    XSync(display_, False);
    XSetErrorHandler(previous_);
    XCloseDisplay(display_);
  }
  Display* get() const { return display_; }

 private:
  Display* display_;
  XErrorHandler previous_ = nullptr;
};

void send_to_root(Display* display, ::Window window, const char* type, long a, long b, long c) {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, type, False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = a;
  event.xclient.data.l[1] = b;
  event.xclient.data.l[2] = c;
  event.xclient.data.l[3] = 2;  // source indication: a pager, which window managers obey
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
             &event);
}

}  // namespace

bool X11WindowRaiser::is_live_window_of(std::int64_t handle, std::uint32_t process_id) {
  if (handle <= 0) return false;
  Connection connection;
  Display* display = connection.get();
  if (!display) return false;
  auto window = static_cast<::Window>(handle);
  XWindowAttributes attributes;
  if (!XGetWindowAttributes(display, window, &attributes)) return false;
  // GTK records the owning process in _NET_WM_PID of its top-level windows.
  Atom type;
  int format;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  bool owned = false;
  if (XGetWindowProperty(display, window, XInternAtom(display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                         &type, &format, &count, &after, &data) == Success &&
      data && type == XA_CARDINAL && format == 32 && count == 1) {
    owned = static_cast<std::uint32_t>(*reinterpret_cast<unsigned long*>(data)) == process_id;
  }
  if (data) XFree(data);
  return owned;
}

void X11WindowRaiser::show_maximized_and_activate(std::int64_t handle) {
  Connection connection;
  Display* display = connection.get();
  if (!display) return;
  auto window = static_cast<::Window>(handle);
  constexpr long kAdd = 1;  // _NET_WM_STATE_ADD
  send_to_root(display, window, "_NET_WM_STATE", kAdd,
               static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_VERT", False)),
               static_cast<long>(XInternAtom(display, "_NET_WM_STATE_MAXIMIZED_HORZ", False)));
  XMapRaised(display, window);
  send_to_root(display, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
  XFlush(display);
}

}  // namespace korvel::platform::gtk
