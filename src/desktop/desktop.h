#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "host/embedded_files.h"
#include "platform/desktop_system.h"
#include "platform/files.h"

namespace korvel::desktop {

// Where the desktop integration works, worked out once from the environment on the UI
// thread, so the maintenance thread reads no environment and tests can point it anywhere.
struct DesktopPlaces {
  std::string program_path;                // empty when the system cannot tell
  std::optional<std::string> home;         // $HOME, when absolute
  std::optional<std::string> data_home;    // $XDG_DATA_HOME, else ~/.local/share
  std::optional<std::string> config_home;  // $XDG_CONFIG_HOME, else ~/.config
  std::string executable_suffix;           // ".exe" on Windows, none here
  std::optional<std::string> local_app_data;  // %LOCALAPPDATA%, read on Windows only
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char*)>;

// Relative XDG values are ignored, as the base-directory rules ask.
DesktopPlaces desktop_places(std::optional<std::string> program_path, const EnvironmentLookup& environment,
                             std::string executable_suffix);

// Everything the maintenance steps use.
struct Desktop {
  platform::FileSystem& files;
  platform::DesktopSystem& system;
  DesktopPlaces places;
  // The document icon, one PNG per size, named like "32x32.png".
  std::span<const EmbeddedFile> icons;
};

// The maintenance thread's body: every step in order, each failure ignored.
void run_install_maintenance(const Desktop& desktop);

}  // namespace korvel::desktop
