#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/result.h"
#include "platform/lock_handle.h"

namespace korvel::platform {

// The per-user lock service: an advisory lock per document, taken without waiting.
class LockSystem {
 public:
  virtual ~LockSystem() = default;
  // The private folder (only this user may enter it) that holds lock and marker files.
  virtual Result<std::string> private_folder() = 0;
  // A held lock on the named lock file; null when another holder has it. Fails when the
  // lock cannot be created at all.
  virtual Result<std::unique_ptr<LockHandle>> try_lock(const std::string& lock_path) = 0;
  virtual std::uint32_t process_id() = 0;
  virtual void pause_ms(int milliseconds) = 0;
};

// Another process's main window, known by its native handle.
class WindowRaiser {
 public:
  virtual ~WindowRaiser() = default;
  // True when the handle names an existing window that belongs to the process.
  virtual bool is_live_window_of(std::int64_t handle, std::uint32_t process_id) = 0;
  // Shows the window maximized and brings it to the front.
  virtual void show_maximized_and_activate(std::int64_t handle) = 0;
};

}  // namespace korvel::platform
