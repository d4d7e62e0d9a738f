#pragma once

#include <cstdint>
#include <functional>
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

// A file of the running copy's folder: its name and the file it is (links followed).
struct FolderFile {
  std::string name;
  platform::FileInfo file;
};

// The file a path leads to now, the way the system resolves it (links and ".." followed);
// none when it leads to nothing this user can reach.
using FileLookup = std::function<std::optional<platform::FileInfo>(const std::string& path)>;

// The names of `files` (in the folder `folder`) that `process` may run from. One whose
// program the system tells runs that file. One whose command line names its program by an
// absolute path runs what that path leads to, or, where it leads nowhere this user can
// reach, the file it names. Only one placed by neither (a relative name, nothing readable)
// counts by its names: the name it was started by (or its start, the kernel keeping 15
// bytes) and its command's last component; one that tells nothing may run any.
std::vector<std::string> files_it_may_run(const platform::ProcessFacts& process, std::string_view folder,
                                          const std::vector<FolderFile>& files, const FileLookup& lookup);

// Deletes older portable copies beside the running program, when it is one itself. A copy
// stays when some process may run from it, when the processes cannot be listed, and when
// it is not this user's (its use by others cannot always be seen).
void remove_old_portable_copies(const Desktop& desktop);

}  // namespace korvel::desktop
