/*
 * Builds one set of services on the first call and returns it from then on; the parts are static
 * and declared first, so they outlive the aggregate wired to them.
 */
#include "platform/desktop_services.h"

#include "platform/gtk/native_services.h"
#include "platform/posix/posix.h"

namespace korvel::platform {

Services& desktop_services() {
  static posix::PosixFileSystem files;
  static posix::PosixLockSystem locks;
  static gtk::X11WindowRaiser windows;
  static std::unique_ptr<FileDialogs> dialogs = make_file_dialogs();
  static std::unique_ptr<SystemOpener> opener = make_system_opener();
  static gtk::SelectionClipboard clipboard;
  static Services services{files, locks, windows, *dialogs, opener.get(), &clipboard};
  return services;
}

}  // namespace korvel::platform
