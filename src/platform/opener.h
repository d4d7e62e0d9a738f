#pragma once

#include <string>

#include "host/result.h"

namespace korvel::platform {

// Hands a file or a web address to the program the system chooses for it, without waiting
// for that program. The target is passed as one value, never through a command line.
class SystemOpener {
 public:
  virtual ~SystemOpener() = default;
  // An existing local file, opened with the program associated with its type.
  virtual Status open_file(const std::string& path) = 0;
  // An absolute http or https address, opened in the default browser.
  virtual Status open_uri(const std::string& uri) = 0;
};

}  // namespace korvel::platform
