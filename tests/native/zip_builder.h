/*
 * Builds ZIP archives in memory for tests, with the flags, method, uncompressed size and entry
 * count open to false values. build() walks the entries once, writing local headers and data to
 * one buffer and the matching directory records to another, then joins them and adds the end
 * record and comment. It doesn't compress: data for method 8 must arrive deflated, which
 * deflated() does through raw_deflate(). Checksums and timestamps are written as zero.
 */
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel::testing {

inline std::string raw_deflate(const std::string& data) {
  z_stream stream{};
  // Negative window bits give a bare deflate stream without zlib's header and checksum, the form
  // that ZIP method 8 stores.
  deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound leaves room for the whole result, so one deflate call with Z_FINISH is enough; the
  // resize below drops what was not used.
  std::string out(deflateBound(&stream, data.size()), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// A small ZIP writer whose fields can be made to lie.
struct ZipEntrySpec {
  ZipEntrySpec(std::string n, std::string d, std::uint16_t m = 0, std::uint16_t f = 0,
               std::optional<std::uint32_t> u = std::nullopt)
      : name(std::move(n)), data(std::move(d)), method(m), flags(f), uncompressed(u) {}
  std::string name;
  std::string data;  // stored as given (already compressed for method 8)
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::optional<std::uint32_t> uncompressed;  // defaults to the data size
};

inline ZipEntrySpec deflated(std::string name, const std::string& text) {
  // The text's length is given here because the default would record the compressed size instead.
  return {std::move(name), raw_deflate(text), 8, 0, static_cast<std::uint32_t>(text.size())};
}

class ZipBuilder {
 public:
  std::vector<ZipEntrySpec> entries;
  std::optional<std::uint16_t> count;  // the end record's entry count
  std::string comment;

  std::vector<std::uint8_t> build() const {
    std::string out, directory;
    for (const auto& e : entries) {
      // Taken before the header is written, so it is where this entry's local header starts; the
      // directory record stores it below.
      std::uint32_t offset = static_cast<std::uint32_t>(out.size());
      std::uint32_t size = static_cast<std::uint32_t>(e.data.size());
      u32(out, 0x04034B50); u16(out, 20); u16(out, e.flags); u16(out, e.method); u32(out, 0);
      u32(out, 0); u32(out, size); u32(out, e.uncompressed.value_or(size));
      u16(out, static_cast<std::uint16_t>(e.name.size())); u16(out, 0);
      out += e.name;
      out += e.data;
      // A directory record has 46 fixed bytes before the name. Tests patch them by position: 20
      // compressed size, 24 uncompressed size, 28 name length, 42 local header offset.
      u32(directory, 0x02014B50); u16(directory, 20); u16(directory, 20); u16(directory, e.flags);
      u16(directory, e.method); u32(directory, 0); u32(directory, 0); u32(directory, size);
      u32(directory, e.uncompressed.value_or(size)); u16(directory, static_cast<std::uint16_t>(e.name.size()));
      u16(directory, 0); u16(directory, 0); u16(directory, 0); u16(directory, 0); u32(directory, 0);
      u32(directory, offset);
      directory += e.name;
    }
    std::uint32_t start = static_cast<std::uint32_t>(out.size());
    out += directory;
    u32(out, 0x06054B50); u16(out, 0); u16(out, 0);
    // A count set by the test changes the end record alone; the directory still holds the real
    // entries.
    std::uint16_t n = count.value_or(static_cast<std::uint16_t>(entries.size()));
    u16(out, n); u16(out, n); u32(out, static_cast<std::uint32_t>(directory.size())); u32(out, start);
    u16(out, static_cast<std::uint16_t>(comment.size()));
    out += comment;
    return {out.begin(), out.end()};
  }

 private:
  // Writes the low 16 bits, lowest byte first, so 0x4B50 becomes 50 4B, the letters PK.
  static void u16(std::string& out, std::uint32_t v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
  }
  static void u32(std::string& out, std::uint32_t v) {
    u16(out, v & 0xffff);
    u16(out, v >> 16);
  }
};

}  // namespace korvel::testing
