#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Linux file names are bytes. A path that is not UTF-8 reaches the page in a lossy form
// (U+FFFD for each byte that starts no character), and the page hands that form back. The
// table remembers which real path each such form was made from, so that a document whose
// name holds any bytes is read, activated and written as the same file.

// The form the page sees; remembers the real path when the two differ.
std::string shown_path(std::string_view real);
// The real path a shown form was made from; the text itself when it was never shown.
std::string real_path(const std::string& shown);

}  // namespace korvel
