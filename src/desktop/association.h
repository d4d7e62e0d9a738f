#pragma once

#include <string>

namespace korvel::desktop {

struct Desktop;

// The stable per-user copy of the program, the document icon, the desktop entry, the
// shared-mime-info package, the icon theme's document icons and the ".kmind" template.
// Best effort: every failure is ignored and the next part is made.
void register_file_association(const Desktop& desktop);

// Removes this program's entries whose program is gone (older copies' entries) and the
// user's defaults and added associations of the two document types that name them.
void clean_stale_open_with_entries(const Desktop& desktop);

// Rebuilds the user's MIME and desktop-entry caches with the system's own tools, when
// they are installed.
void notify_association_change(const Desktop& desktop);

#ifdef _WIN32
// Runs the uninstallers of older installs of this program (Windows only; elsewhere there
// are no per-user uninstallers to run).
void remove_old_installs(const Desktop& desktop);
#endif

// The folder of the stable copy: "kmind" in the data home, else the program's own folder.
std::string application_folder(const Desktop& desktop);

}  // namespace korvel::desktop
