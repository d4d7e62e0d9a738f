#pragma once

// The picture exports' encoders: the pixels the page drew, read back as straight RGBA rows,
// encoded here rather than by the engine's canvas encoder, which takes seconds for a
// large map. The rows come in bands; encoding starts on the first band's rows while the
// page still reads the next ones, and a PNG is deflated in pieces on several threads. The
// large buffers are pages of their own (platform/memory.h), gone with the picture.
// Linux only (zlib, libjpeg-turbo); the Windows shell keeps the page's encoder.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "documents/records.h"
#include "host/result.h"
#include "platform/memory.h"

namespace korvel {

inline constexpr const char* kRasterEncodeFailed = "无法生成文件";
// The largest picture an export asks for: a canvas's raster is at most 16,384 px a side and
// the all-canvases picture stacked from such rasters at most 16,000 × 30,000 px, each
// rounded up from its scaled size (where the scale's rounding may add a pixel: 30000 / h × h
// is above 30000 for about one h in eight), and the page keeps every raster within 16,000
// × 11,000 pixels, the most the engine's own encoder (its fallback) encodes (ui/engine.js).
inline constexpr std::uint32_t kMaxRasterWidth = 16384 + 1;
inline constexpr std::uint32_t kMaxRasterHeight = 30000 + 1;
inline constexpr std::uint64_t kMaxRasterPixels = std::uint64_t{16000} * 11000;

enum class RasterType { png, jpeg };

// One band of rows of a picture that the page reads back in bands (a whole large picture
// at once would double its memory in the web process).
struct RasterBand {
  std::uint32_t width = 0;
  std::uint32_t height = 0;  // of the whole picture
  std::uint32_t top = 0;     // first row of this band
  RasterType type = RasterType::png;
  int quality = 94;          // JPEG only, 1 to 100
};

// Gathers the bands of one picture in order and answers the encoded file with the last
// one. A band at top 0 starts a new picture (dropping one left unfinished); any other
// band must follow the previous one, or the picture is dropped.
class RasterAssembly {
 public:
  RasterAssembly() = default;
  RasterAssembly(const RasterAssembly&) = delete;
  RasterAssembly& operator=(const RasterAssembly&) = delete;
  ~RasterAssembly();

  // Nullopt while rows are still missing; the encoded file after the last band.
  Result<std::optional<Bytes>> add(const RasterBand& band, std::span<const std::uint8_t> rows);
  // The same without a copy: the rows are read where they lie, kept alive by `owner`
  // (null when the caller keeps them until the answer) until the picture is done.
  Result<std::optional<Bytes>> add_held(const RasterBand& band, std::shared_ptr<const void> owner,
                                        std::span<const std::uint8_t> rows);
  // The same in two steps, for bands read straight into place: where the band's `size`
  // bytes go, then (once they are written there) the answer add() gives.
  Result<std::span<std::uint8_t>> place(const RasterBand& band, std::uint64_t size);
  Result<std::optional<Bytes>> placed(std::uint64_t size);

 private:
  struct Piece {
    platform::SystemPages deflated;
    std::size_t size = 0;     // of `deflated` written
    std::uint32_t adler = 1;  // of the filtered rows
    std::uint64_t length = 0;
  };
  Status start(const RasterBand& band);
  Status accept(const RasterBand& band, std::uint64_t size);
  Result<std::optional<Bytes>> arrived(std::shared_ptr<const void> owner, const std::uint8_t* rows, std::uint64_t size);
  void drop();
  void rows_arrived();
  void deflate_pieces();
  Result<Bytes> finish_png();
  Result<Bytes> finish_jpeg();
  void encode_jpeg_rows();

  RasterBand band_{};
  // Each band's rows stay where they arrived; `rows_` points at every row that has, growing
  // with them (a first band may announce any height). It changes under `mutex_`; a PNG
  // piece takes a copy of its rows' pointers, the JPEG thread copies them under the lock.
  std::vector<std::shared_ptr<const void>> owners_;
  std::vector<const std::uint8_t*> rows_;
  std::shared_ptr<std::uint8_t[]> placing_;  // the band place() handed out
  std::uint32_t next_row_ = 0;
  bool open_ = false;

  // PNG: rows [first, end) of each piece, filtered and deflated by a few threads of this
  // picture (no more than the cores), each taking the next piece that waits.
  std::uint32_t piece_rows_ = 0;
  std::uint32_t pieces_started_ = 0;
  std::vector<std::future<std::unique_ptr<Piece>>> pieces_;  // null: failed
  std::deque<std::packaged_task<std::unique_ptr<Piece>()>> waiting_;  // under mutex_
  std::condition_variable piece_waits_;
  std::vector<std::thread> deflaters_;

  // JPEG: one thread takes the rows as they come.
  std::mutex mutex_;
  std::condition_variable rows_ready_;
  std::uint32_t rows_available_ = 0;
  bool abandon_ = false;
  std::thread jpeg_thread_;
  std::optional<Result<Bytes>> jpeg_result_;
};

struct RasterPixels {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::span<const std::uint8_t> rgba;  // width × height × 4 bytes, rows top to bottom
};

// A PNG of exactly these pixels, 8-bit RGBA.
Result<Bytes> encode_png(const RasterPixels& pixels);

// A baseline JPEG at `quality` (1 to 100), 4:2:0; transparent pixels are put on black, as
// the engine's encoder puts them.
Result<Bytes> encode_jpeg(const RasterPixels& pixels, int quality);

}  // namespace korvel
