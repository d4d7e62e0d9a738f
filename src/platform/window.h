#pragma once

#include <cstdint>
#include <string>

#include "host/result.h"

namespace korvel::platform {

// The main window as the command logic sees it. The desktop build implements it with
// GTK; tests use a fake.
class Window {
 public:
  virtual ~Window() = default;
  virtual std::string label() const = 0;
  // The X11 window id, signed as a native handle is written in the lock marker.
  virtual Result<std::int64_t> native_handle() = 0;
  virtual Status maximize() = 0;
  virtual Status show() = 0;
  virtual Status focus() = 0;
  // Makes a window that was created unseen visible and repaints it.
  virtual void uncloak() = 0;
};

}  // namespace korvel::platform
