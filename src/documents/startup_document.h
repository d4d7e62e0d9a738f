#pragma once

#include <optional>
#include <string>
#include <vector>

#include "documents/project_state.h"
#include "platform/services.h"
#include "platform/window.h"

namespace korvel {

// The first argument after the program's path that names an existing file (not a folder)
// with a kmind, xmind, kvmind or tqmind extension. There are no options.
std::optional<std::string> find_startup_document(platform::FileSystem& files, const std::vector<std::string>& args);

// The set-up step's part: reads the start-up document and hands it to the page through
// the state, marking its lock with the main window; an unreadable one frees its lock.
void take_startup_document(ProjectState& state, platform::Services& services, platform::Window& window,
                           const std::optional<std::string>& path);

}  // namespace korvel
