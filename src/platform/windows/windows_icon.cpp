#include <cstddef>

#include "platform/windows/windows_platform.h"

// Packed from the icon PNGs at build time.
extern const unsigned char kmind_document_icon[];
extern const std::size_t kmind_document_icon_size;

namespace korvel::platform::windows {

std::span<const std::uint8_t> document_icon() {
  return {reinterpret_cast<const std::uint8_t*>(kmind_document_icon), kmind_document_icon_size};
}

}  // namespace korvel::platform::windows
