#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/result.h"

namespace korvel::platform {

// What the system tells of one running process, as far as it lets this user see.
struct ProcessFacts {
  // The file it runs from (device and inode, as FileInfo gives them), whatever name it was
  // started by; none when the system does not tell (another user's process).
  struct Program {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
  };
  std::optional<Program> program;
  // Its short name, the start of the name it was started by when `name_is_cut`, and the
  // first word of its command line (the program as it was started, by a path or a name);
  // empty when they cannot be read whole.
  std::string name;
  bool name_is_cut = false;
  std::string command;
};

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
  // The processes this user can see, none when the system cannot list them. Where the
  // system itself refuses to delete a running program, the list may be empty.
  virtual std::optional<std::vector<ProcessFacts>> processes() = 0;
  // The user this program runs as, none where files have no owner to compare with it.
  virtual std::optional<std::uint32_t> user_id() = 0;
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
