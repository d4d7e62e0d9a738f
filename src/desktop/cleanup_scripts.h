#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvel::desktop {

// The two clean-up scripts that Windows PowerShell runs for the maintenance thread, and
// how they are started. Nothing here starts a process.

inline constexpr std::string_view kCurrentVersionVariable = "KMIND_CURRENT_VERSION";
inline constexpr std::string_view kCurrentExeVariable = "KMIND_CURRENT_EXE";
// Always the stable copy's name, whatever the running executable is called.
inline constexpr std::string_view kCurrentExeName = "kmind.exe";

// Runs the uninstaller of every install of this program that is older than the version
// in KMIND_CURRENT_VERSION.
std::string_view old_installs_script();
// Removes other copies' Open-With entries, file choices and the ProgID of older versions;
// the copy named by KMIND_CURRENT_EXE is kept.
std::string_view open_with_cleanup_script();

// PowerShell's arguments for one script: no profile, no prompts, a hidden window, the
// whole script as the one command.
std::vector<std::string> powershell_arguments(std::string_view script);

// Windows PowerShell below the system root; never looked up by name, so a powershell.exe
// beside the program or on the PATH is never run.
std::string powershell_path(std::string_view system_root);

}  // namespace korvel::desktop
