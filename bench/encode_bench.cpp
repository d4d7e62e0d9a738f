// The encoding floor of bench/export.bench.js: decodes an exported PNG or JPEG and times the
// native encoder on the same pixels, all of them at once (no bands, no hand-off). Prints
// {"ms": median of 3, "width": w, "height": h}.
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "export/raster_encoding.h"

namespace {

using korvel::Bytes;

// Big-endian read: 00 00 01 02 gives 258. The bytes are widened before the shift, because a high
// byte shifted by 24 would not fit an int. The caller makes sure that four bytes are there.
std::uint32_t be32(const Bytes& b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// 8-bit RGB or RGBA, not interlaced, any filter: what the exports write.
bool decode_png(const Bytes& png, std::uint32_t& width, std::uint32_t& height, std::vector<std::uint8_t>& rgba) {
  // The IDAT chunks are pieces of one zlib stream, so they are joined before anything is inflated.
  std::vector<std::uint8_t> idat;
  int color = -1;
  // Chunks start after the 8-byte signature. Each has 12 bytes around its data: length, type and
  // CRC, the last of which is not checked. An IHDR of 13 data bytes at 8 puts the next chunk at
  // 33.
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::uint32_t length = be32(png, at);
    std::string type(png.begin() + at + 4, png.begin() + at + 8);
    if (type == "IHDR") {
      width = be32(png, at + 8);
      height = be32(png, at + 12);
      color = png[at + 17];
    } else if (type == "IDAT") {
      idat.insert(idat.end(), png.begin() + at + 8, png.begin() + at + 8 + length);
    }
    at += 12 + length;
  }
  // Also catches a file without an IHDR, where color is still -1.
  if (color != 2 && color != 6) return false;
  const std::size_t channels = color == 6 ? 4 : 3, row = width * channels;
  // Every row is preceded by its filter byte: 10 RGB pixels take 31 bytes.
  std::vector<std::uint8_t> raw((row + 1) * height);
  uLongf size = raw.size();
  if (uncompress(raw.data(), &size, idat.data(), idat.size()) != Z_OK) return false;
  // The row above the first one counts as zeros.
  std::vector<std::uint8_t> previous(row, 0), current(row);
  rgba.resize(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* line = raw.data() + y * (row + 1);
    for (std::size_t i = 0; i < row; ++i) {
      // The neighbours to the left, above and above left, one whole pixel back rather than one
      // byte; those left of the image are 0.
      int a = i >= channels ? current[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      int p = 0;
      if (line[0] == 1) p = a;
      else if (line[0] == 2) p = b;
      else if (line[0] == 3) p = (a + b) / 2;
      else if (line[0] == 4) {
        // Paeth: the neighbour nearest to a + b - c, ties going to a, then b. With a = 10, b = 20,
        // c = 15 the estimate is 15, so c is taken.
        int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
        p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      // The cast wraps modulo 256, as PNG filters require: 250 + 10 gives 4.
      current[i] = static_cast<std::uint8_t>(line[1 + i] + p);
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* out = &rgba[(std::size_t{y} * width + x) * 4];
      for (std::size_t k = 0; k < 3; ++k) out[k] = current[x * channels + k];
      out[3] = channels == 4 ? current[x * channels + 3] : 255;
    }
    // The finished row becomes the one above. The old values left in current do no harm, as each
    // byte is rewritten before it is read.
    previous.swap(current);
  }
  return true;
}

bool decode_jpeg(const Bytes& jpeg, std::uint32_t& width, std::uint32_t& height, std::vector<std::uint8_t>& rgba) {
  jpeg_decompress_struct info {};
  jpeg_error_mgr errors {};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), jpeg.size());
  jpeg_read_header(&info, TRUE);
  // Must stand between reading the header, which sets a default colour space, and starting
  // decompression. Four bytes a pixel let rows be written straight into rgba.
  info.out_color_space = JCS_EXT_RGBX;
  jpeg_start_decompress(&info);
  width = info.output_width;
  height = info.output_height;
  rgba.resize(std::size_t{width} * height * 4);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = rgba.data() + std::size_t{info.output_scanline} * width * 4;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s exported.png|exported.jpg\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Whatever does not start like a PNG goes to the JPEG decoder.
  const bool png = file.size() > 8 && file[0] == 0x89 && file[1] == 'P';
  std::uint32_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  if (!(png ? decode_png(file, width, height, rgba) : decode_jpeg(file, width, height, rgba))) {
    std::fprintf(stderr, "not a picture the exports write\n");
    return 1;
  }
  std::vector<double> times;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    auto encoded = png ? korvel::encode_png({width, height, rgba}) : korvel::encode_jpeg({width, height, rgba}, 94);
    // Only the encoder call is timed; the decoding is done before the loop.
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    if (!encoded) return 1;
  }
  std::sort(times.begin(), times.end());
  std::printf("{\"ms\":%.1f,\"width\":%u,\"height\":%u}\n", times[1], width, height);
  return 0;
}
