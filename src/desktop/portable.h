#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_system.h"
#include "platform/files.h"

namespace korvel::desktop {

struct Desktop;

// The version in a portable copy's file name: "kmind（绿色版）V1.0.56" gives 1, 0, 56.
using PortableVersion = std::vector<std::uint32_t>;

// The version of a portable copy's file name, none for any other name. `suffix` is the
// system's executable suffix (".exe" on Windows, none here), compared ASCII-case-blind.
std::optional<PortableVersion> parse_portable_version(std::string_view name, std::string_view suffix);

// Number by number; where one list runs out first it is the older (1.0 before 1.0.0).
bool is_older_version(const PortableVersion& a, const PortableVersion& b);

// Of `names` (other regular files in the running copy's folder), those that are portable
// copies older than the running one; none at all when `running` is not a portable name.
std::vector<std::string> older_portable_copies(std::string_view running, const std::vector<std::string>& names,
                                               std::string_view suffix);

// Whether one of `processes` may run from the copy `copy` named `name`: one that runs from
// that very file, or one whose program the system does not tell and whose name or command
// line could be the copy's (or cannot be read either).
bool may_run_from(const platform::FileInfo& copy, std::string_view name,
                  const std::vector<platform::ProcessFacts>& processes);

// Deletes older portable copies beside the running program, when it is one itself. A copy
// stays when some process may run from it, when the processes cannot be listed, and when
// it is not this user's (its use by others cannot always be seen).
void remove_old_portable_copies(const Desktop& desktop);

}  // namespace korvel::desktop
