#include "export/raster_encoding.h"

#include <zlib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace korvel {
namespace {

// Mind maps are mostly flat colour: the fastest level already finds the long runs; the
// higher ones cost several times as long for a few per cent.
constexpr int kDeflateLevel = 1;
// A PNG is deflated in pieces of about this size, each on a thread of its own.
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;
constexpr std::uint32_t kMaxPieces = 64;
constexpr std::size_t kIdatChunk = std::size_t{8} << 20;
// Rows are filtered into a buffer of about this size and deflated from there, a few at a time.
constexpr std::size_t kFilterBytes = std::size_t{256} << 10;

void put_u32(Bytes& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 24));
  out.push_back(static_cast<std::uint8_t>(value >> 16));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}

void put_chunk(Bytes& out, const char type[4], const std::uint8_t* data, std::size_t size) {
  put_u32(out, static_cast<std::uint32_t>(size));
  std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  if (size > 0) out.insert(out.end(), data, data + size);
  put_u32(out, static_cast<std::uint32_t>(crc32_z(0, out.data() + start, size + 4)));
}

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// The JPEG is written into pages of its own, grown as it fills (libjpeg's memory destination
// doubles a block of the heap).
struct JpegDestination {
  jpeg_destination_mgr manager{};
  platform::SystemPages pages;
  std::size_t size = 0;
};

void jpeg_output_starts(j_compress_ptr info) {
  auto* to = reinterpret_cast<JpegDestination*>(info->dest);
  to->manager.next_output_byte = to->pages.data();
  to->manager.free_in_buffer = to->pages.capacity();
}

boolean jpeg_output_full(j_compress_ptr info) {
  auto* to = reinterpret_cast<JpegDestination*>(info->dest);
  const std::size_t full = to->pages.capacity();
  if (!to->pages.grow(std::max<std::size_t>(full * 2, 1 << 16))) info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  to->manager.next_output_byte = to->pages.data() + full;
  to->manager.free_in_buffer = to->pages.capacity() - full;
  return TRUE;
}

void jpeg_output_ends(j_compress_ptr info) {
  auto* to = reinterpret_cast<JpegDestination*>(info->dest);
  to->size = to->pages.capacity() - to->manager.free_in_buffer;
}

// Whether every pixel of an RGBA row is opaque: its pixels ANDed a word at a time, which the
// compiler turns into wide loads (a byte-by-byte search took a fifth of a JPEG's time).
bool opaque_row(const std::uint8_t* row, std::size_t stride) {
  std::uint32_t all = 0xffffffffu;
  for (std::size_t i = 0; i < stride; i += 4) {
    std::uint32_t pixel;
    std::memcpy(&pixel, row + i, 4);
    all &= pixel;
  }
  std::uint8_t channels[4];
  std::memcpy(channels, &all, 4);
  return channels[3] == 255;
}

void jpeg_failed(j_common_ptr info) {
  auto* failure = reinterpret_cast<JpegFailure*>(info->err);
  std::longjmp(failure->jump, 1);
}

void jpeg_quiet(j_common_ptr, int) {}

// Cleared with its memory: a cleared vector keeps its capacity for the next picture.
template <typename T>
void release(std::vector<T>& values) {
  std::vector<T>().swap(values);
}

}  // namespace

RasterAssembly::~RasterAssembly() { drop(); }

void RasterAssembly::drop() {
  {
    std::lock_guard lock(mutex_);
    abandon_ = true;
    waiting_.clear();  // their futures answer a broken promise
  }
  rows_ready_.notify_all();
  piece_waits_.notify_all();
  if (jpeg_thread_.joinable()) jpeg_thread_.join();
  // A piece being deflated is finished first.
  for (auto& thread : deflaters_) thread.join();
  release(deflaters_);
  release(pieces_);
  pieces_started_ = 0;
  jpeg_result_.reset();
  release(owners_);
  release(rows_);
  placing_.reset();
  open_ = false;
}

Status RasterAssembly::start(const RasterBand& band) {
  drop();
  if (band.width == 0 || band.height == 0 || band.width > kMaxRasterWidth || band.height > kMaxRasterHeight ||
      std::uint64_t{band.width} * band.height > kMaxRasterPixels || band.quality < 1 || band.quality > 100 ||
      (band.type == RasterType::jpeg && (band.width > JPEG_MAX_DIMENSION || band.height > JPEG_MAX_DIMENSION)))
    return Error{kRasterEncodeFailed};
  band_ = band;
  next_row_ = 0;
  rows_available_ = 0;
  abandon_ = false;
  const std::size_t stride = std::size_t{band.width} * 4;
  piece_rows_ = static_cast<std::uint32_t>(std::max<std::size_t>(
      {1, kPieceBytes / stride, (std::size_t{band.height} + kMaxPieces - 1) / kMaxPieces}));
  open_ = true;
  if (band.type == RasterType::jpeg) jpeg_thread_ = std::thread([this] { encode_jpeg_rows(); });
  return ok_status();
}

Status RasterAssembly::accept(const RasterBand& band, std::uint64_t size) {
  if (band.top == 0) {
    if (Status started = start(band); !started) return started;
  } else if (!open_ || band.top != next_row_ || band.width != band_.width || band.height != band_.height ||
             band.type != band_.type || band.quality != band_.quality) {
    drop();
    return Error{kRasterEncodeFailed};
  }
  const std::uint64_t stride = std::uint64_t{band_.width} * 4;
  if (size == 0 || size % stride != 0 || size / stride > band_.height - next_row_) {
    drop();
    return Error{kRasterEncodeFailed};
  }
  return ok_status();
}

Result<std::span<std::uint8_t>> RasterAssembly::place(const RasterBand& band, std::uint64_t size) {
  if (Status accepted = accept(band, size); !accepted) return Error{accepted.error()};
  // Every byte is written by the caller before it is read: not zeroed first.
  placing_ = std::make_shared_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(size));
  return std::span<std::uint8_t>(placing_.get(), static_cast<std::size_t>(size));
}

namespace {

// A deflate stream's state (about 260 KiB at these settings) in pages of its own, taken in
// turn and given back all at once: from the heap, each encoding thread's arena would keep it.
class StreamMemory {
 public:
  StreamMemory() : pages_(std::size_t{1} << 20) {}
  void attach(z_stream& stream) {
    stream.zalloc = take;
    stream.zfree = [](voidpf, voidpf) {};
    stream.opaque = this;
  }

 private:
  static voidpf take(voidpf self, uInt items, uInt size) {
    auto* memory = static_cast<StreamMemory*>(self);
    const std::size_t want = (std::size_t{items} * size + 63) & ~std::size_t{63};
    if (want > memory->pages_.capacity() - memory->used_) return Z_NULL;
    voidpf at = memory->pages_.data() + memory->used_;
    memory->used_ += want;
    return at;
  }
  platform::SystemPages pages_;
  std::size_t used_ = 0;
};

// Rows [first, end) with the "up" filter (cheap, and it turns the flat areas and the
// repeated rows of a map's lines into runs of zeros), deflated raw into `out`; answers the
// bytes written. `rows` holds the row above `first` (when there is one) and then the piece's
// own. They are filtered a few at a time into a small buffer that stays in the cache. Every
// piece but the last ends on a flush to a byte boundary, so the pieces join into one stream.
Result<std::size_t> deflate_rows(const std::vector<const std::uint8_t*>& rows, std::uint32_t width, std::uint32_t first,
                                 std::uint32_t end, bool last, platform::SystemPages& out, std::uint32_t& adler,
                                 std::uint64_t& length) {
  const std::size_t stride = std::size_t{width} * 4;
  const std::size_t line = stride + 1;
  const auto batch = static_cast<std::uint32_t>(std::clamp<std::size_t>(kFilterBytes / line, 1, end - first));
  platform::SystemPages filtered(line * batch);
  if (!filtered.data()) return Error{kRasterEncodeFailed};
  const std::uint32_t base = first == 0 ? 0 : first - 1;
  length = std::uint64_t{line} * (end - first);

  StreamMemory memory;
  z_stream stream {};
  memory.attach(stream);
  if (deflateInit2(&stream, kDeflateLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return Error{kRasterEncodeFailed};
  // Sized for the worst case; only the pages written are taken.
  out = platform::SystemPages(deflateBound(&stream, length) + 64);
  uLong check = adler32(0, nullptr, 0);
  std::uint32_t y = first;
  bool complete = false;
  while (out.data()) {
    if (stream.avail_in == 0 && y < end) {
      const std::uint32_t stop = std::min(end, y + batch);
      std::uint8_t* to = filtered.data();
      for (; y < stop; ++y) {
        const std::uint8_t* row = rows[y - base];
        *to++ = 2;
        if (y == 0) {
          std::memcpy(to, row, stride);
        } else {
          const std::uint8_t* above = rows[y - 1 - base];
          for (std::size_t i = 0; i < stride; ++i) to[i] = static_cast<std::uint8_t>(row[i] - above[i]);
        }
        to += stride;
      }
      const auto size = static_cast<std::size_t>(to - filtered.data());  // a few hundred KiB at most
      check = adler32_z(check, filtered.data(), size);
      stream.next_in = filtered.data();
      stream.avail_in = static_cast<uInt>(size);
    }
    const int flush = y < end ? Z_NO_FLUSH : last ? Z_FINISH : Z_SYNC_FLUSH;
    if (stream.total_out >= out.capacity() && !out.grow(out.capacity() * 2)) break;
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = static_cast<uInt>(std::min<std::size_t>(out.capacity() - stream.total_out, 1u << 30));
    const int status = deflate(&stream, flush);
    if (status != Z_OK && status != Z_BUF_ERROR && status != Z_STREAM_END) break;
    // A flush is done once it leaves room in the output.
    if (status == Z_STREAM_END || (flush == Z_SYNC_FLUSH && stream.avail_out > 0)) {
      complete = true;
      break;
    }
  }
  const std::size_t written = stream.total_out;
  deflateEnd(&stream);
  if (!complete) return Error{kRasterEncodeFailed};
  adler = static_cast<std::uint32_t>(check);
  return written;
}

}  // namespace

void RasterAssembly::rows_arrived() {
  if (band_.type == RasterType::jpeg) {
    {
      std::lock_guard lock(mutex_);
      rows_available_ = next_row_;
    }
    rows_ready_.notify_all();
    return;
  }
  // Each piece whose rows are all here (the row above it too) starts at once.
  for (;;) {
    std::uint32_t first = pieces_started_ * piece_rows_;
    if (first >= band_.height) break;
    std::uint32_t end = std::min(band_.height, first + piece_rows_);
    if (end > next_row_) break;
    const bool last = end == band_.height;
    std::vector<const std::uint8_t*> rows(rows_.begin() + (first == 0 ? 0 : first - 1), rows_.begin() + end);
    std::uint32_t width = band_.width;
    std::packaged_task<std::unique_ptr<Piece>()> task([rows = std::move(rows), width, first, end, last] {
      auto piece = std::make_unique<Piece>();
      auto written = deflate_rows(rows, width, first, end, last, piece->deflated, piece->adler, piece->length);
      if (!written) return std::unique_ptr<Piece>();
      piece->size = *written;
      return piece;
    });
    pieces_.push_back(task.get_future());
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(task));
    }
    // More threads than cores deflate no faster, and each keeps an allocator arena.
    static const std::size_t cores = std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, kMaxPieces);
    if (deflaters_.size() < cores) deflaters_.emplace_back([this] { deflate_pieces(); });
    piece_waits_.notify_one();
    ++pieces_started_;
  }
}

void RasterAssembly::deflate_pieces() {
  for (;;) {
    std::packaged_task<std::unique_ptr<Piece>()> task;
    {
      std::unique_lock lock(mutex_);
      piece_waits_.wait(lock, [this] { return abandon_ || !waiting_.empty(); });
      if (abandon_) return;
      task = std::move(waiting_.front());
      waiting_.pop_front();
    }
    task();
  }
}

Result<Bytes> RasterAssembly::finish_png() {
  std::vector<std::unique_ptr<Piece>> done;
  done.reserve(pieces_.size());
  bool failed = false;
  for (auto& future : pieces_) {
    done.push_back(future.get());
    if (!done.back()) failed = true;
  }
  pieces_.clear();
  if (failed) return Error{kRasterEncodeFailed};

  std::size_t deflated = 0;
  uLong adler = adler32(0, nullptr, 0);
  for (const auto& piece : done) {
    deflated += piece->size;
    adler = adler32_combine64(adler, piece->adler, static_cast<z_off64_t>(piece->length));
  }
  // The zlib stream: its header, the pieces and the check value, cut into IDAT chunks.
  static constexpr std::uint8_t kStreamHeader[2] = {0x78, 0x01};  // deflate, 32 KiB window, fastest
  std::uint8_t check[4];
  for (int i = 0; i < 4; ++i) check[i] = static_cast<std::uint8_t>(adler >> (24 - 8 * i));
  std::vector<std::span<const std::uint8_t>> parts{std::span<const std::uint8_t>(kStreamHeader)};
  for (const auto& piece : done) parts.emplace_back(piece->deflated.data(), piece->size);
  parts.emplace_back(check);
  const std::size_t stream_size = deflated + sizeof kStreamHeader + sizeof check;

  Bytes png;
  png.reserve(stream_size + (stream_size / kIdatChunk + 1) * 12 + 64);
  static constexpr std::uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  png.insert(png.end(), kSignature, kSignature + 8);
  std::uint8_t header[13] = {};
  for (int i = 0; i < 4; ++i) {
    header[i] = static_cast<std::uint8_t>(band_.width >> (24 - 8 * i));
    header[4 + i] = static_cast<std::uint8_t>(band_.height >> (24 - 8 * i));
  }
  header[8] = 8;  // bits per sample
  header[9] = 6;  // RGBA; compression, filter and interlace methods 0
  put_chunk(png, "IHDR", header, sizeof header);
  std::size_t part = 0, at = 0;
  for (std::size_t left = stream_size; left > 0;) {
    const std::size_t size = std::min(kIdatChunk, left);
    put_u32(png, static_cast<std::uint32_t>(size));
    const std::size_t start = png.size();
    png.insert(png.end(), {'I', 'D', 'A', 'T'});
    for (std::size_t need = size; need > 0;) {
      const std::size_t take = std::min(need, parts[part].size() - at);
      png.insert(png.end(), parts[part].data() + at, parts[part].data() + at + take);
      need -= take;
      at += take;
      if (at == parts[part].size()) {
        // A piece copied is let go at once.
        if (part >= 1 && part <= done.size()) done[part - 1].reset();
        ++part;
        at = 0;
      }
    }
    put_u32(png, static_cast<std::uint32_t>(crc32_z(0, png.data() + start, size + 4)));
    left -= size;
  }
  put_chunk(png, "IEND", nullptr, 0);
  return png;
}

void RasterAssembly::encode_jpeg_rows() {
  const std::size_t stride = std::size_t{band_.width} * 4;
  std::vector<std::uint8_t> line(stride);
  // Held outside this frame: what the library changes after setjmp must survive a longjmp.
  auto held = std::make_unique<jpeg_compress_struct>();
  auto failure = std::make_unique<JpegFailure>();
  auto destination = std::make_unique<JpegDestination>();
  auto arrived = std::make_unique<std::vector<const std::uint8_t*>>();  // rows not yet written
  jpeg_compress_struct& info = *held;
  info.err = jpeg_std_error(&failure->manager);
  failure->manager.error_exit = jpeg_failed;
  failure->manager.emit_message = jpeg_quiet;
  if (setjmp(failure->jump)) {
    jpeg_destroy_compress(held.get());
    std::lock_guard lock(mutex_);
    jpeg_result_ = Error{kRasterEncodeFailed};
    return;
  }
  jpeg_create_compress(&info);
  // Room for about half a byte a pixel at first (a map takes a fifth at quality 94); only
  // the pages written are taken.
  destination->pages = platform::SystemPages(std::size_t{band_.width} * band_.height / 2 + (1 << 16));
  destination->manager.init_destination = jpeg_output_starts;
  destination->manager.empty_output_buffer = jpeg_output_full;
  destination->manager.term_destination = jpeg_output_ends;
  info.dest = &destination->manager;
  info.image_width = band_.width;
  info.image_height = band_.height;
  info.input_components = 4;
  info.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, band_.quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    {
      std::unique_lock lock(mutex_);
      rows_ready_.wait(lock, [&] { return abandon_ || rows_available_ > info.next_scanline; });
      if (abandon_) break;
      arrived->assign(rows_.begin() + info.next_scanline, rows_.begin() + rows_available_);
    }
    for (const std::uint8_t* source : *arrived) {
      if (!opaque_row(source, stride)) {
        // Transparent pixels go on black: the row is premultiplied into a copy.
        for (std::size_t i = 0; i < stride; i += 4) {
          unsigned alpha = source[i + 3];
          for (int c = 0; c < 3; ++c) line[i + c] = static_cast<std::uint8_t>((source[i + c] * alpha + 127) / 255);
        }
        source = line.data();
      }
      JSAMPROW rows[1] = {const_cast<JSAMPLE*>(source)};
      jpeg_write_scanlines(&info, rows, 1);
    }
  }
  const bool complete = info.next_scanline == info.image_height;
  if (complete) jpeg_finish_compress(&info);
  else jpeg_abort_compress(&info);
  jpeg_destroy_compress(&info);
  const std::uint8_t* written = destination->pages.data();
  Result<Bytes> result = complete ? Result<Bytes>(Bytes(written, written + destination->size))
                                  : Result<Bytes>(Error{kRasterEncodeFailed});
  destination.reset();
  std::lock_guard lock(mutex_);
  jpeg_result_ = std::move(result);
}

Result<Bytes> RasterAssembly::finish_jpeg() {
  jpeg_thread_.join();
  std::lock_guard lock(mutex_);
  if (!jpeg_result_) return Error{kRasterEncodeFailed};
  Result<Bytes> result = std::move(*jpeg_result_);
  jpeg_result_.reset();
  return result;
}

Result<std::optional<Bytes>> RasterAssembly::placed(std::uint64_t size) {
  if (!open_ || !placing_) return Error{kRasterEncodeFailed};
  const std::uint8_t* rows = placing_.get();
  return arrived(std::move(placing_), rows, size);
}

Result<std::optional<Bytes>> RasterAssembly::add_held(const RasterBand& band, std::shared_ptr<const void> owner,
                                                      std::span<const std::uint8_t> rows) {
  if (Status accepted = accept(band, rows.size()); !accepted) return Error{accepted.error()};
  placing_.reset();
  return arrived(std::move(owner), rows.data(), rows.size());
}

Result<std::optional<Bytes>> RasterAssembly::arrived(std::shared_ptr<const void> owner, const std::uint8_t* rows,
                                                     std::uint64_t size) {
  const std::size_t stride = std::size_t{band_.width} * 4;
  const auto count = static_cast<std::uint32_t>(size / stride);
  {
    // Added before rows_arrived() publishes them to the encoding threads.
    std::lock_guard lock(mutex_);
    for (std::uint32_t i = 0; i < count; ++i) rows_.push_back(rows + i * stride);
  }
  if (owner) owners_.push_back(std::move(owner));
  next_row_ += count;
  rows_arrived();
  if (next_row_ < band_.height) return std::optional<Bytes>();
  auto encoded = band_.type == RasterType::png ? finish_png() : finish_jpeg();
  drop();
  if (!encoded) return Error{encoded.error()};
  return std::optional<Bytes>(std::move(*encoded));
}

Result<std::optional<Bytes>> RasterAssembly::add(const RasterBand& band, std::span<const std::uint8_t> rows) {
  auto into = place(band, rows.size());
  if (!into) return Error{into.error()};
  std::memcpy(into->data(), rows.data(), rows.size());
  return placed(rows.size());
}

namespace {

Result<Bytes> encode_whole(const RasterPixels& pixels, RasterType type, int quality) {
  if (pixels.width == 0 || pixels.height == 0 || pixels.rgba.size() != std::size_t{pixels.width} * pixels.height * 4)
    return Error{kRasterEncodeFailed};
  RasterAssembly assembly;
  auto file = assembly.add_held({pixels.width, pixels.height, 0, type, quality}, nullptr, pixels.rgba);
  if (!file) return Error{file.error()};
  if (!*file) return Error{kRasterEncodeFailed};
  return std::move(**file);
}

}  // namespace

Result<Bytes> encode_png(const RasterPixels& pixels) { return encode_whole(pixels, RasterType::png, 94); }

Result<Bytes> encode_jpeg(const RasterPixels& pixels, int quality) { return encode_whole(pixels, RasterType::jpeg, quality); }

}  // namespace korvel
