// libFuzzer target for the ZIP entry reader, whose input is an untrusted file.
#include <cstddef>
#include <cstdint>
#include <span>

#include "xmind/zip_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::span<const std::uint8_t> archive(data, size);
  (void)korvel::find_zip_entry(archive, "content.json");
  (void)korvel::find_zip_entry(archive, "content.xml");
  return 0;
}
