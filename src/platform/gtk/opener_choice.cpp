// The shipped program: files and links really open.
#include "platform/desktop_services.h"
#include "platform/gtk/native_services.h"

namespace korvel::platform {

std::unique_ptr<SystemOpener> make_system_opener() { return std::make_unique<gtk::GioOpener>(); }

}  // namespace korvel::platform
