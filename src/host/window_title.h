#pragma once

#include <cstddef>
#include <string_view>

#include "documents/utf8.h"

namespace korvel {

// X refuses a property request past its maximum request length (a 20 MB title ends the
// process with BadLength); a title bar shows a few hundred characters at most.
inline constexpr std::size_t kMaxWindowTitleBytes = 64 * 1024;

inline std::string_view window_title_text(std::string_view title) {
  return utf8_prefix(title, kMaxWindowTitleBytes);
}

}  // namespace korvel
