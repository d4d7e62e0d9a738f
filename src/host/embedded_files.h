#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace korvel {

// One page file carried in the executable, zlib-compressed at build time.
struct EmbeddedFile {
  std::string_view path;
  std::string_view mime;
  const unsigned char* data;
  std::size_t size;
  std::size_t raw_size;
};

std::span<const EmbeddedFile> embedded_page_files();
std::span<const EmbeddedFile> embedded_shell_files();
// The document icon for the desktop's icon theme, one PNG per size ("32x32.png").
std::span<const EmbeddedFile> embedded_desktop_files();

const EmbeddedFile* find_embedded_file(std::span<const EmbeddedFile> files, std::string_view path);

// The file's original bytes; nullopt when the stored data is damaged.
std::optional<std::string> inflate_embedded_file(const EmbeddedFile& file);

}  // namespace korvel
