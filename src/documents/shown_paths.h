#pragma once

#include <string>
#include <string_view>

#include "platform/files.h"

namespace korvel {

// Linux file names are bytes, the page's texts are UTF-8. A path that is UTF-8 reaches the
// page as itself and always means itself. Any other path reaches it as a stand-in: its
// lossy form (U+FFFD for each byte that starts no character), or, when a file of that very
// name exists or another path already stands behind that text, the lossy form with "~2",
// "~3"... before the extension. The table remembers which real path each stand-in was made
// for, so that a document whose name holds any bytes is read, activated and written as the
// same file, and a name shown alike never takes another file's place.

// The form the page sees; remembers the real path when the two differ.
std::string shown_path(platform::FileSystem& files, std::string_view real);
// The real path a text from the page stands for: a name that exists is always itself, and
// so is a text that was never handed out as a stand-in.
std::string real_path(platform::FileSystem& files, const std::string& shown);

}  // namespace korvel
