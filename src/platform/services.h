#pragma once

#include "platform/clipboard.h"
#include "platform/file_dialogs.h"
#include "platform/files.h"
#include "platform/locks.h"
#include "platform/opener.h"

namespace korvel::platform {

// The operating-system services that the commands use, chosen by the build.
struct Services {
  FileSystem& files;
  LockSystem& locks;
  WindowRaiser& windows;
  FileDialogs& dialogs;
  // None where nothing may be opened: such requests fail as having no program.
  SystemOpener* opener = nullptr;
  // None where the window cannot own the clipboard: the page then writes it itself.
  Clipboard* clipboard = nullptr;
};

}  // namespace korvel::platform
