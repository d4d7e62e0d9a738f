/*
 * Works out the folders from an environment lookup and runs the maintenance steps over them in a
 * fixed order.
 */
#include "desktop/association.h"
#include "desktop/desktop.h"
#include "desktop/portable.h"

namespace korvel::desktop {
namespace {

// An empty or relative value counts as unset. Trailing slashes go, so "/home/u/" gives "/home/u"
// and a subfolder can be appended with one slash; "/" itself stays.
std::optional<std::string> absolute(std::optional<std::string> value) {
  if (!value || !value->starts_with("/")) return std::nullopt;
  while (value->size() > 1 && value->back() == '/') value->pop_back();
  return value;
}

}  // namespace

DesktopPlaces desktop_places(std::optional<std::string> program_path, const EnvironmentLookup& environment,
                             std::string executable_suffix) {
  DesktopPlaces places;
  places.program_path = program_path.value_or("");
  places.home = absolute(environment("HOME"));
  places.data_home = absolute(environment("XDG_DATA_HOME"));
  // Needs the home folder: without it and without an absolute XDG_DATA_HOME, the place stays
  // unset.
  if (!places.data_home && places.home) places.data_home = *places.home + "/.local/share";
  places.config_home = absolute(environment("XDG_CONFIG_HOME"));
  if (!places.config_home && places.home) places.config_home = *places.home + "/.config";
  places.executable_suffix = std::move(executable_suffix);
#ifdef _WIN32
  if (auto folder = environment("LOCALAPPDATA"); folder && !folder->empty()) places.local_app_data = folder;
#endif
  return places;
}

void run_install_maintenance(const Desktop& desktop) {
  register_file_association(desktop);
#ifdef _WIN32
  remove_old_installs(desktop);
#endif
  remove_old_portable_copies(desktop);
  clean_stale_open_with_entries(desktop);
  // Again: the clean-up may have removed what this copy still needs.
  register_file_association(desktop);
  // Comes last, so that it follows both registrations and every removal.
  notify_association_change(desktop);
}

}  // namespace korvel::desktop
