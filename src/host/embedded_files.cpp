/*
 * Finds an embedded file by exact path, the first match winning, and inflates its zlib data in one
 * call.
 */
#include "host/embedded_files.h"

#include <zlib.h>

namespace korvel {

const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view path) {
  for (const auto& file : files) {
    if (file.path == path) return &file;
  }
  return nullptr;
}

std::optional<std::string> inflate_embedded_file(const EmbeddedFile& file) {
  std::string out(file.raw_size, '\0');
  uLongf size = static_cast<uLongf>(file.raw_size);
  if (file.raw_size == 0) return out;
  int rc = uncompress(reinterpret_cast<Bytef*>(out.data()), &size, file.data,
                      static_cast<uLong>(file.size));
  // `size` goes in as the room available and comes back as the bytes written, so data shorter than
  // recorded is refused too.
  if (rc != Z_OK || size != file.raw_size) return std::nullopt;
  return out;
}

}  // namespace korvel
