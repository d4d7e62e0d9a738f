#include "export/raster_encoding.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <malloc.h>
#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer's runtime (sanitizer/allocator_interface.h, which GCC does not install).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace korvel {
namespace {

// The bytes the program's heap holds now.
std::int64_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
  return static_cast<std::int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  struct mallinfo2 info = mallinfo2();
  return static_cast<std::int64_t>(info.uordblks + info.hblkhd);
#endif
}

std::vector<std::uint8_t> picture(std::uint32_t width, std::uint32_t height, bool opaque = true) {
  std::vector<std::uint8_t> rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      p[0] = static_cast<std::uint8_t>(x * 7 + y);
      p[1] = static_cast<std::uint8_t>(y * 13);
      p[2] = static_cast<std::uint8_t>((x ^ y) * 3);
      p[3] = opaque || x + 1 < width ? 255 : static_cast<std::uint8_t>(y * 40);
    }
  }
  return rgba;
}

std::uint32_t be32(const Bytes& bytes, std::size_t at) {
  return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 | std::uint32_t{bytes[at + 2]} << 8 |
         bytes[at + 3];
}

struct DecodedPng {
  std::uint32_t width = 0, height = 0;
  int color_type = -1;
  std::vector<std::uint8_t> rgba;
  bool crcs_match = true;
};

// A small PNG reader for what the encoder writes: 8-bit RGB or RGBA, not interlaced, any
// of the five filters.
DecodedPng decode_png(const Bytes& png) {
  DecodedPng out;
  static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  EXPECT_TRUE(png.size() > 8 && std::equal(signature, signature + 8, png.begin()));
  std::vector<std::uint8_t> idat;
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    std::uint32_t length = be32(png, at);
    std::string type(png.begin() + at + 4, png.begin() + at + 8);
    types.push_back(type);
    const std::uint8_t* data = png.data() + at + 8;
    if (crc32(0, png.data() + at + 4, length + 4) != be32(png, at + 8 + length)) out.crcs_match = false;
    if (type == "IHDR") {
      out.width = be32(png, at + 8);
      out.height = be32(png, at + 12);
      out.color_type = data[9];
      EXPECT_EQ(data[8], 8);
      EXPECT_EQ(data[12], 0);
    } else if (type == "IDAT") {
      idat.insert(idat.end(), data, data + length);
    }
    at += 12 + length;
  }
  EXPECT_EQ(types.front(), "IHDR");
  EXPECT_EQ(types.back(), "IEND");
  const std::size_t channels = out.color_type == 6 ? 4 : 3;
  const std::size_t row = out.width * channels;
  std::vector<std::uint8_t> raw((row + 1) * out.height);
  uLongf size = raw.size();
  EXPECT_EQ(uncompress(raw.data(), &size, idat.data(), idat.size()), Z_OK);
  EXPECT_EQ(size, raw.size());
  std::vector<std::uint8_t> previous(row, 0), current(row);
  for (std::uint32_t y = 0; y < out.height; ++y) {
    const std::uint8_t* line = raw.data() + y * (row + 1);
    for (std::size_t i = 0; i < row; ++i) {
      int a = i >= channels ? current[i - channels] : 0, b = previous[i], c = i >= channels ? previous[i - channels] : 0;
      int predictor = 0;
      switch (line[0]) {
        case 1: predictor = a; break;
        case 2: predictor = b; break;
        case 3: predictor = (a + b) / 2; break;
        case 4: {
          int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: break;
      }
      current[i] = static_cast<std::uint8_t>(line[1 + i] + predictor);
    }
    for (std::uint32_t x = 0; x < out.width; ++x) {
      for (std::size_t k = 0; k < 3; ++k) out.rgba.push_back(current[x * channels + k]);
      out.rgba.push_back(channels == 4 ? current[x * channels + 3] : 255);
    }
    previous.swap(current);
  }
  return out;
}

struct DecodedJpeg {
  std::uint32_t width = 0, height = 0;
  int h_sampling = 0, v_sampling = 0;
  std::vector<std::uint8_t> rgb;
};

DecodedJpeg decode_jpeg(const Bytes& jpeg) {
  DecodedJpeg out;
  jpeg_decompress_struct info {};
  jpeg_error_mgr errors {};
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), jpeg.size());
  jpeg_read_header(&info, TRUE);
  out.h_sampling = info.comp_info[0].h_samp_factor;
  out.v_sampling = info.comp_info[0].v_samp_factor;
  info.out_color_space = JCS_RGB;
  jpeg_start_decompress(&info);
  out.width = info.output_width;
  out.height = info.output_height;
  out.rgb.resize(std::size_t{out.width} * out.height * 3);
  while (info.output_scanline < info.output_height) {
    JSAMPROW row = out.rgb.data() + std::size_t{info.output_scanline} * out.width * 3;
    jpeg_read_scanlines(&info, &row, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return out;
}

TEST(RasterEncoding, PngHoldsExactlyThePixels) {
  for (bool opaque : {true, false}) {
    auto rgba = picture(37, 23, opaque);
    auto png = encode_png({37, 23, rgba});
    ASSERT_TRUE(png) << png.error();
    auto decoded = decode_png(*png);
    EXPECT_TRUE(decoded.crcs_match);
    EXPECT_EQ(decoded.width, 37u);
    EXPECT_EQ(decoded.height, 23u);
    EXPECT_EQ(decoded.color_type, 6);
    EXPECT_EQ(decoded.rgba, rgba);
  }
}

// Large enough for several pieces deflated apart and several IDAT chunks: they must join
// into one stream with one checksum.
TEST(RasterEncoding, PngOfManyPiecesIsOneValidStream) {
  const std::uint32_t width = 1500, height = 2400;
  auto rgba = picture(width, height);
  // Noise, so that the deflated stream outgrows one IDAT chunk.
  std::uint32_t seed = 1;
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    seed = seed * 1103515245 + 12345;
    if (i % 4 != 3) rgba[i] = static_cast<std::uint8_t>(seed >> 16);
  }
  RasterAssembly assembly;
  std::optional<Bytes> file;
  const std::size_t stride = std::size_t{width} * 4;
  for (std::uint32_t top = 0; top < height; top += 700) {
    std::uint32_t rows = std::min<std::uint32_t>(700, height - top);
    auto step = assembly.add({width, height, top, RasterType::png, 94}, {rgba.data() + top * stride, rows * stride});
    ASSERT_TRUE(step) << step.error();
    if (*step) file = std::move(**step);
  }
  ASSERT_TRUE(file);
  EXPECT_GT(file->size(), std::size_t{8} << 20);
  auto decoded = decode_png(*file);
  EXPECT_TRUE(decoded.crcs_match);
  EXPECT_EQ(decoded.rgba, rgba);
}

TEST(RasterEncoding, JpegKeepsTheSizeAndThePictureAtItsQuality) {
  auto rgba = picture(64, 48);
  // Smooth enough for a JPEG to keep: a gradient.
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    std::size_t pixel = i / 4;
    rgba[i] = static_cast<std::uint8_t>(pixel % 64 * 4);
    rgba[i + 1] = static_cast<std::uint8_t>(pixel / 64 * 5);
    rgba[i + 2] = 128;
  }
  auto jpeg = encode_jpeg({64, 48, rgba}, 94);
  ASSERT_TRUE(jpeg) << jpeg.error();
  auto decoded = decode_jpeg(*jpeg);
  EXPECT_EQ(decoded.width, 64u);
  EXPECT_EQ(decoded.height, 48u);
  EXPECT_EQ(decoded.h_sampling, 2);
  EXPECT_EQ(decoded.v_sampling, 2);
  int worst = 0;
  for (std::size_t p = 0; p < 64 * 48; ++p)
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(int{decoded.rgb[p * 3 + c]} - int{rgba[p * 4 + c]}));
  EXPECT_LE(worst, 12);
  // A lower quality gives a smaller file.
  auto rough = encode_jpeg({64, 48, rgba}, 40);
  ASSERT_TRUE(rough);
  EXPECT_LT(rough->size(), jpeg->size());
}

TEST(RasterEncoding, JpegPutsTransparentPixelsOnBlack) {
  std::vector<std::uint8_t> rgba(16 * 16 * 4, 255);
  for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 0;
  auto jpeg = encode_jpeg({16, 16, rgba}, 94);
  ASSERT_TRUE(jpeg);
  auto decoded = decode_jpeg(*jpeg);
  for (auto value : decoded.rgb) EXPECT_LE(value, 3);
  // Only each row's last pixel transparent: that column goes on black, the others stay white.
  std::fill(rgba.begin(), rgba.end(), 255);
  for (std::size_t y = 0; y < 16; ++y) rgba[(y * 16 + 15) * 4 + 3] = 0;
  auto edge = encode_jpeg({16, 16, rgba}, 94);
  ASSERT_TRUE(edge);
  auto column = decode_jpeg(*edge);
  for (std::size_t y = 0; y < 16; ++y) {
    EXPECT_LT(column.rgb[(y * 16 + 15) * 3], 90) << "row " << y;
    EXPECT_GT(column.rgb[(y * 16 + 4) * 3], 230) << "row " << y;
  }
}

TEST(RasterEncoding, RefusesPixelsThatDoNotMatchTheSize) {
  std::vector<std::uint8_t> rgba(10 * 10 * 4 - 1);
  EXPECT_FALSE(encode_png({10, 10, rgba}));
  EXPECT_FALSE(encode_jpeg({10, 10, rgba}, 94));
  EXPECT_FALSE(encode_png({0, 0, {}}));
  EXPECT_EQ(encode_png({10, 10, rgba}).error(), kRasterEncodeFailed);
}

TEST(RasterAssembly, BandsInOrderGiveTheFileOfTheWholePicture) {
  auto rgba = picture(20, 17);
  const std::size_t stride = 20 * 4;
  for (RasterType type : {RasterType::png, RasterType::jpeg}) {
    RasterAssembly assembly;
    std::optional<Bytes> file;
    for (std::uint32_t top = 0; top < 17; top += 5) {
      std::uint32_t rows = std::min<std::uint32_t>(5, 17 - top);
      auto step = assembly.add({20, 17, top, type, 94}, {rgba.data() + top * stride, rows * stride});
      ASSERT_TRUE(step) << step.error();
      EXPECT_EQ(step->has_value(), top + rows == 17);
      if (*step) file = std::move(**step);
    }
    ASSERT_TRUE(file);
    auto whole = type == RasterType::png ? encode_png({20, 17, rgba}) : encode_jpeg({20, 17, rgba}, 94);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*file, *whole);
  }
}

TEST(RasterAssembly, RefusesBandsOutOfOrderOrOfAnotherPicture) {
  auto rgba = picture(8, 8);
  std::span<const std::uint8_t> two_rows(rgba.data(), 8 * 4 * 2);
  RasterAssembly assembly;
  // Not begun at the top.
  EXPECT_FALSE(assembly.add({8, 8, 2, RasterType::png, 94}, two_rows));
  ASSERT_TRUE(assembly.add({8, 8, 0, RasterType::png, 94}, two_rows));
  // A gap, a band of another size, a band past the bottom, a cut row.
  EXPECT_FALSE(assembly.add({8, 8, 4, RasterType::png, 94}, two_rows));
  ASSERT_TRUE(assembly.add({8, 8, 0, RasterType::png, 94}, two_rows));
  EXPECT_FALSE(assembly.add({9, 8, 2, RasterType::png, 94}, two_rows));
  ASSERT_TRUE(assembly.add({8, 8, 0, RasterType::png, 94}, {rgba.data(), 8 * 4 * 6}));
  EXPECT_FALSE(assembly.add({8, 8, 6, RasterType::png, 94}, {rgba.data(), 8 * 4 * 4}));
  EXPECT_FALSE(assembly.add({8, 8, 0, RasterType::png, 94}, {rgba.data(), 8 * 4 + 1}));
  // Too large, or a quality out of range.
  EXPECT_FALSE(assembly.add({100000, 100000, 0, RasterType::png, 94}, two_rows));
  EXPECT_FALSE(assembly.add({8, 8, 0, RasterType::jpeg, 0}, two_rows));
  // A new picture starts cleanly after refusals.
  auto first = assembly.add({8, 8, 0, RasterType::png, 94}, {rgba.data(), 8 * 4 * 8});
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->has_value());
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// Bands taken where they lie, each in memory of its own that only the assembly keeps alive,
// some copied in: pieces and rows reach across the bands' edges, and the file is still
// exactly that of the whole picture.
TEST(RasterAssembly, BandsHeldWhereTheyLieGiveTheSameFile) {
  const std::uint32_t width = 1500, height = 1900;  // a PNG piece is 699 rows of this width
  auto rgba = picture(width, height);
  const std::size_t stride = std::size_t{width} * 4;
  for (RasterType type : {RasterType::png, RasterType::jpeg}) {
    RasterAssembly assembly;
    std::optional<Bytes> file;
    int band = 0;
    for (std::uint32_t top = 0; top < height; top += 250, ++band) {
      std::uint32_t rows = std::min<std::uint32_t>(250, height - top);
      std::span<const std::uint8_t> source(rgba.data() + top * stride, rows * stride);
      Result<std::optional<Bytes>> step = std::optional<Bytes>();
      if (band % 3 == 2) {
        step = assembly.add({width, height, top, type, 94}, source);
      } else {
        auto own = std::make_shared<std::vector<std::uint8_t>>(source.begin(), source.end());
        std::span<const std::uint8_t> held(own->data(), own->size());
        step = assembly.add_held({width, height, top, type, 94}, std::move(own), held);
      }
      ASSERT_TRUE(step) << step.error();
      EXPECT_EQ(step->has_value(), top + rows == height);
      if (*step) file = std::move(**step);
    }
    ASSERT_TRUE(file);
    auto whole = type == RasterType::png ? encode_png({width, height, rgba}) : encode_jpeg({width, height, rgba}, 94);
    ASSERT_TRUE(whole);
    EXPECT_EQ(*file, *whole) << (type == RasterType::png ? "png" : "jpeg");
  }
}

}  // namespace
}  // namespace korvel

namespace korvel {
namespace {

// A first band announces the size of its picture. What no export asks for is refused (a
// canvas's raster is at most 16,384 px a side, the stacked all-canvases picture 16,000 ×
// 30,000 px, each rounded up and within 16,000 × 11,000 pixels), only the rows that came
// are held, and the memory goes back once a picture ends or is dropped.
TEST(RasterAssembly, HoldsOnlyTheRowsThatCame) {
  struct Size {
    std::uint32_t width, height;
    bool taken;
  };
  const Size sizes[] = {{1, 200'000'000, false}, {16386, 1, false}, {1, 30002, false}, {16000, 11001, false},
                        {16385, 4000, true},     {1, 30001, true},  {16000, 11000, true}};
  const std::vector<std::uint8_t> pixel = {10, 20, 30, 255};
  const auto rgba = picture(1, 30000);
  const std::int64_t before = heap_in_use();
  RasterAssembly assembly;
  for (const auto& size : sizes) {
    for (RasterType type : {RasterType::png, RasterType::jpeg}) {
      std::vector<std::uint8_t> row(std::size_t{size.width} * 4, 255);
      auto step = assembly.add({size.width, size.height, 0, type, 94}, row);
      EXPECT_EQ(step.ok(), size.taken) << size.width << " x " << size.height;
      if (step) {
        EXPECT_FALSE(step->has_value());
      }
    }
  }

  EXPECT_FALSE(assembly.add({1, 1, 1, RasterType::png, 94}, pixel));  // drops the last one
  EXPECT_LT(heap_in_use() - before, 16 << 10);
  for (RasterType type : {RasterType::png, RasterType::jpeg}) {
    // A tall picture of which one row came, then dropped by a band out of order.
    ASSERT_TRUE(assembly.add({1, 30000, 0, type, 94}, pixel));
    EXPECT_LT(heap_in_use() - before, 64 << 10);
    EXPECT_FALSE(assembly.add({1, 30000, 5, type, 94}, pixel));
    EXPECT_LT(heap_in_use() - before, 16 << 10);
    // The same picture whole: once it ends, nothing of it stays.
    std::optional<Bytes> file;
    for (std::uint32_t top = 0; top < 30000; top += 1000) {
      auto step = assembly.add({1, 30000, top, type, 94}, {rgba.data() + top * 4, 1000 * 4});
      ASSERT_TRUE(step) << step.error();
      if (*step) file = std::move(**step);
    }
    ASSERT_TRUE(file);
    file.reset();
    EXPECT_LT(heap_in_use() - before, 16 << 10);
  }
}

}  // namespace
}  // namespace korvel
