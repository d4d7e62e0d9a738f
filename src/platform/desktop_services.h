#pragma once

#include <memory>

#include "platform/services.h"

namespace korvel::platform {

// The services of the desktop program, alive for the whole run. Dialogs need the shell
// running; the rest works before it starts.
Services& desktop_services();

// Chosen by the build: the test program may answer dialogs from a script.
std::unique_ptr<FileDialogs> make_file_dialogs();
// Chosen by the build: the test program only records what it would open.
std::unique_ptr<SystemOpener> make_system_opener();

}  // namespace korvel::platform
