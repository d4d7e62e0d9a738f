#include "host/reveal.h"

namespace korvel {

Status show_main_window(platform::Window& window, ProjectState& state) {
  if (state.window_shown.exchange(true)) return ok_status();
  auto handle = window.native_handle();
  if (!handle) {
    state.window_shown = false;
    return Error{handle.error()};
  }
  // The window was created unseen; it stays so until it is maximized and focused, which
  // stands in for the cloak that hides the intermediate states elsewhere.
  for (auto step : {&platform::Window::maximize, &platform::Window::show, &platform::Window::focus}) {
    Status status = (window.*step)();
    if (!status) {
      state.window_shown = false;
      return status;
    }
  }
  window.uncloak();
  return ok_status();
}

}  // namespace korvel
