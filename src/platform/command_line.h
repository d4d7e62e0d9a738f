#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvel::platform {

// Command lines in the form a Windows program's runtime splits back into arguments
// (the rules CommandLineToArgvW follows). Nothing here calls the system.

// One argument, quoted only where it must be: inside the quotes a run of backslashes is
// doubled where a double quote (escaped, or the closing one) follows, and only there.
std::string quote_windows_argument(std::string_view argument);

// The program (always quoted; the first word is read without backslash escapes, so a
// path holding a double quote cannot be written), then each argument. None when the
// program holds a double quote or anything holds a NUL.
std::optional<std::string> windows_command_line(std::string_view program, const std::vector<std::string>& arguments);

// An environment, as "NAME=value" entries, with one variable set: an entry of that name
// (compared without regard to ASCII case, as the system does) is replaced, else added.
// Entries that begin with "=" (the system's per-drive folders) are kept as they are.
std::vector<std::string> environment_with(std::vector<std::string> entries, std::string_view name,
                                          std::string_view value);

}  // namespace korvel::platform
