#pragma once

#include "documents/project_state.h"
#include "host/result.h"
#include "platform/window.h"

namespace korvel {

// Reveals the unseen main window maximized and focused, once per process.
Status show_main_window(platform::Window& window, ProjectState& state);

}  // namespace korvel
