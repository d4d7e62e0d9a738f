// The shipped program: real dialogs only.
#include "platform/desktop_services.h"
#include "platform/gtk/native_services.h"

namespace korvel::platform {

std::unique_ptr<FileDialogs> make_file_dialogs() { return std::make_unique<gtk::GtkFileDialogs>(); }

}  // namespace korvel::platform
