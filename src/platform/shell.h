#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/blob_store.h"
#include "host/context.h"
#include "host/dispatcher.h"
#include "platform/window.h"

namespace korvel::platform {

struct ShellHooks {
  // Runs once the main window exists (unseen), before the page is loaded.
  std::function<void(Window&)> setup;
  // The program's own commands; nullopt when the name is none of them.
  std::function<std::optional<Answer>(std::string_view name, const Json* args, Window&)> command;
  // The commands answered later (`done`, from the main loop); false when the name is none.
  std::function<bool(std::string_view name, const Json* args, Window&, std::function<void(Answer)> done)>
      deferred_command;
  // Reveals the window when the page has not asked for it after this long (a script
  // error must not leave an invisible process behind).
  std::function<void(Window&)> reveal_fallback;
  // Byte arrays that cross the bridge as custom-scheme requests instead of messages.
  BlobStore* blobs = nullptr;
  int reveal_fallback_ms = 0;
  // Runs when the window is gone, just before the process ends (locks are let go here).
  std::function<void()> before_exit;
};

// Says why the program cannot start: on stderr, and in a dialog when there is a display.
void report_startup_failure(const std::string& text);

// Creates the main window and runs the event loop. Returns only when the shell cannot
// start, with the reason; otherwise the process ends inside the loop.
std::string run_shell(const AppContext& context, ShellHooks hooks);

}  // namespace korvel::platform
