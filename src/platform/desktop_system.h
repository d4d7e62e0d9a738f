#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/result.h"

namespace korvel::platform {

// What the desktop integration needs of the system beyond plain files: folder listings,
// folder creation and the system's own helper programs.
class DesktopSystem {
 public:
  virtual ~DesktopSystem() = default;
  virtual std::uint32_t process_id() = 0;
  // The names in the folder, without "." and "..", in the order the system lists them.
  virtual Result<std::vector<std::string>> list_folder(const std::string& path) = 0;
  // Creates the folder and every missing parent (new ones only for this user).
  virtual Status create_folders(const std::string& path) = 0;
  // An executable of that name in the system's own program folders; the user's PATH is
  // not searched, so nothing from the user's folders is ever run.
  virtual std::optional<std::string> find_system_program(const std::string& name) = 0;
  // Runs the program with exactly these arguments (no shell), its output discarded, and
  // waits until it has ended; how it ended is not reported.
  virtual Status run_and_wait(const std::string& program, const std::vector<std::string>& args) = 0;
  // Whether some process runs from this file (by its identity, whatever name it was started
  // by). Where the system itself refuses to delete a running program, this may say no.
  virtual bool is_running_program(const std::string& path) = 0;
};

// The build's implementation, alive for the whole run; safe to use from any thread.
DesktopSystem& desktop_system();

// The full path of the running executable, when the system can tell.
std::optional<std::string> running_program_path();
// One variable of the process environment; read on the UI thread before threads start.
std::optional<std::string> environment_value(const char* name);
// The suffix every executable's name has on this system (none here).
std::string executable_suffix();
// Lets the calling thread and what it starts yield to the UI: lowest CPU and disk priority.
void lower_current_thread_priority();

}  // namespace korvel::platform
