#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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

// Deletes older portable copies beside the running program, when it is one itself; a copy
// that some process runs from stays.
void remove_old_portable_copies(const Desktop& desktop);

}  // namespace korvel::desktop
