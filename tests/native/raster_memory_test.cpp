// The window's memory around large picture exports, down the window's own road: each band
// handed over in a sealed memory file and encoded where it lies, the file put into the store
// and handed back in a sealed memory file of its own, as encode_raster and the page's take
// do it.
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "export/raster_encoding.h"
#include "host/blob_store.h"
#include "platform/gtk/document_handoff.h"

namespace korvel {
namespace {

using platform::gtk::kHandOffSeals;
using platform::gtk::kTakeLimit;
using platform::gtk::sealed_copy_of;
using platform::gtk::take_sealed_document;

// The page reads a picture back in bands of this size (ui/export/raster-plan.js).
constexpr std::size_t kBandBytes = std::size_t{24} << 20;

// The process's anonymous resident memory in bytes: what the heap and private mappings hold,
// without the sealed files the bands lie in.
std::int64_t anonymous_resident() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssAnon:", 0) == 0) return std::stoll(line.substr(8)) * 1024;
  ADD_FAILURE() << "no RssAnon in /proc/self/status";
  return 0;
}

// A map's look: white, with a pale box of dark text-like strokes every 400 × 120 px and a
// line between the boxes. Rows repeat every 120 px, so one period is drawn and copied.
std::vector<std::uint8_t> period_of_rows(std::uint32_t width) {
  std::vector<std::uint8_t> rows(std::size_t{width} * 4 * 120, 255);
  for (std::uint32_t y = 0; y < 120; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rows[(std::size_t{y} * width + x) * 4];
      const std::uint32_t bx = x % 400;
      if (bx < 300 && y < 60) {
        const bool stroke = bx > 20 && bx < 280 && y > 20 && y < 40 && (x * 2654435761u ^ y * 40503u) >> 13 & 1;
        p[0] = stroke ? 30 : 230;
        p[1] = stroke ? 40 : 240;
      } else if (y == 90 && bx >= 300) {
        p[0] = 120;
        p[1] = 130;
        p[2] = 200;
      }
    }
  }
  return rows;
}

// Rows [top, top + count) in a memory file sealed as the page's hand-over seals it.
int sealed_band(const std::vector<std::uint8_t>& period, std::uint32_t width, std::uint32_t top, std::uint32_t count) {
  const std::size_t stride = std::size_t{width} * 4, size = stride * count;
  int fd = ::memfd_create("band", MFD_CLOEXEC | MFD_ALLOW_SEALING);
  EXPECT_GE(fd, 0);
  EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  void* map = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  EXPECT_NE(map, MAP_FAILED);
  auto* rows = static_cast<std::uint8_t*>(map);
  for (std::uint32_t y = 0; y < count; ++y) std::memcpy(rows + y * stride, &period[(top + y) % 120 * stride], stride);
  ::munmap(map, size);
  EXPECT_EQ(::fcntl(fd, F_ADD_SEALS, kHandOffSeals), 0);
  return fd;
}

// One picture through the window's road; answers the size of the file handed back.
std::size_t export_picture(RasterAssembly& assembly, BlobStore& blobs, std::uint32_t width, std::uint32_t height,
                           RasterType type) {
  const auto period = period_of_rows(width);
  const std::size_t stride = std::size_t{width} * 4;
  const auto band_rows = static_cast<std::uint32_t>(kBandBytes / stride);
  std::optional<Bytes> file;
  for (std::uint32_t top = 0; top < height; top += band_rows) {
    const std::uint32_t count = std::min(band_rows, height - top);
    int fd = sealed_band(period, width, top, count);
    auto id = take_sealed_document(fd, stride * count, blobs);
    ::close(fd);
    EXPECT_TRUE(id) << (id ? "" : id.error());
    if (!id) return 0;
    auto held = blobs.take_held(*id);
    auto mapped = held->file->map();
    auto answer = assembly.add_held({width, height, top, type, 94}, mapped, {mapped.get(), stride * count});
    EXPECT_TRUE(answer);
    if (answer && *answer) file = std::move(**answer);
  }
  EXPECT_TRUE(file);
  if (!file) return 0;
  auto taken = blobs.take_held(blobs.put(std::move(*file)));
  auto copy = sealed_copy_of(*taken, kTakeLimit);
  EXPECT_TRUE(copy);
  if (copy) ::close(*copy);
  return static_cast<std::size_t>(taken->size());
}

TEST(RasterMemory, LargePicturesLeaveNoMemoryBehind) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator holds freed memory back by design";
#endif
  RasterAssembly assembly;  // one per window, kept from picture to picture
  BlobStore blobs;
  const std::int64_t before = anonymous_resident();
  for (RasterType type : {RasterType::png, RasterType::jpeg, RasterType::png}) {
    EXPECT_GT(export_picture(assembly, blobs, 10000, 9000, type), 100000u);
    // Each picture's pages go once it is done; what the heap keeps stays below a few of its
    // blocks (before, glibc kept the encoding threads' freed pieces: 200-300 MB here).
    EXPECT_LT(anonymous_resident() - before, std::int64_t{40} << 20) << (anonymous_resident() - before) / (1 << 20) << " MiB";
  }
}

}  // namespace
}  // namespace korvel
