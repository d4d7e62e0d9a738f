/*
 * Looks up one file in a ZIP archive held in memory and returns its text. find_zip_entry searches
 * backwards for the end record, follows it to the central directory and walks the entries there
 * until a name matches. read_entry then goes to the entry's local header, finds where the data
 * starts, and copies or inflates it. Reader does the byte access, and callers must ask holds
 * before they read.
 */
#include "xmind/zip_entry.h"

#include <zlib.h>

#include <algorithm>
#include <vector>

#include "documents/utf8.h"

namespace korvel {
namespace {

// Signatures as little-endian numbers: 0x04034B50 is stored as the bytes 50 4B 03 04.
constexpr std::uint32_t kEndSignature = 0x06054B50;
constexpr std::uint32_t kCentralSignature = 0x02014B50;
constexpr std::uint32_t kLocalSignature = 0x04034B50;
constexpr std::uint64_t kEndRecordSize = 22;
constexpr std::uint64_t kEndSearchSpan = 65557;  // record plus the longest comment

constexpr const char* kNotXMind = "不是有效的 XMind 文件";
constexpr const char* kIncomplete = "XMind 文件结构不完整";
constexpr const char* kBadDirectory = "XMind 压缩目录损坏";
constexpr const char* kTooLarge = "XMind 导图内容过大，无法安全打开";
constexpr const char* kBadName = "XMind 文件名索引损坏";
constexpr const char* kEncrypted = "暂不支持加密的 XMind 文件";
constexpr const char* kBadLocal = "XMind 内容索引损坏";
constexpr const char* kBadData = "XMind 内容数据损坏";
constexpr const char* kBadMethod = "XMind 文件使用了暂不支持的压缩方式";
constexpr const char* kNotUtf8 = "XMind 内容不是有效的 UTF-8 文本";

// Bounds-checked little-endian reads; all arithmetic in 64 bits.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const { return bytes_.size(); }
  bool holds(std::uint64_t offset, std::uint64_t width) const {
    // Subtracting instead of adding offset and width avoids overflow, and the first test keeps the
    // subtraction from wrapping below zero.
    return offset <= size() && width <= size() - offset;
  }
  // This and the two reads below check no bounds themselves.
  std::uint32_t u16(std::uint64_t offset) const {
    return std::uint32_t(bytes_[offset]) | (std::uint32_t(bytes_[offset + 1]) << 8);
  }
  std::uint32_t u32(std::uint64_t offset) const {
    return u16(offset) | (u16(offset + 2) << 16);
  }
  std::span<const std::uint8_t> slice(std::uint64_t offset, std::uint64_t width) const {
    return bytes_.subspan(static_cast<std::size_t>(offset), static_cast<std::size_t>(width));
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

ZipEntryAnswer fail(const char* message) { return ZipEntryFailure{message}; }

// When error is set, bytes may hold partial output, so look at error first.
struct Inflated {
  std::string bytes;
  const char* error = nullptr;
};

// Inflates up to limit + 1 bytes. The one extra byte lets the caller tell output that is too large
// from output exactly at the limit; reaching it sets no error.
Inflated inflate_raw(std::span<const std::uint8_t> data, std::uint64_t limit) {
  Inflated out;
  z_stream stream{};
  // Negative window bits select raw deflate, without the zlib header and trailer, which is how ZIP
  // stores it.
  if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
    out.error = "out of memory";
    return out;
  }
  // The input of one entry is below 4 GiB, since its size field has 32 bits.
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  std::uint64_t cap = limit + 1;
  std::size_t chunk = 1 << 16;
  int rc = Z_OK;
  while (out.bytes.size() < cap) {
    std::size_t have = out.bytes.size();
    // The buffer starts at 64 KiB and doubles from there. With a 32 MiB limit, the last round
    // after 32 MiB adds just one byte.
    std::size_t grow = static_cast<std::size_t>(std::min<std::uint64_t>(std::max(chunk, have), cap - have));
    out.bytes.resize(have + grow);
    stream.next_out = reinterpret_cast<Bytef*>(out.bytes.data() + have);
    stream.avail_out = static_cast<uInt>(grow);
    rc = inflate(&stream, Z_NO_FLUSH);
    // Drops the unfilled tail, so the size counts only bytes really produced.
    out.bytes.resize(have + (grow - stream.avail_out));
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && stream.avail_in == 0) {
      out.error = "incomplete deflate stream";
      break;
    }
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR) {
      out.error = "corrupt deflate stream";
      break;
    }
    if (rc == Z_MEM_ERROR) {
      out.error = "out of memory";
      break;
    }
    // All input is used and output room is left, yet the end was not reached: the stream is cut
    // short. With no room left, zlib may still hold pending output, so the loop goes on.
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
      out.error = "incomplete deflate stream";
      break;
    }
  }
  inflateEnd(&stream);
  return out;
}

bool name_matches(const std::string& name, std::string_view wanted) {
  if (name == wanted) return true;
  // "a/content.json" matches "content.json", but "mycontent.json" does not, since a slash must
  // come right before. The size test keeps the index in range.
  return name.size() > wanted.size() && name.ends_with(wanted) && name[name.size() - wanted.size() - 1] == '/';
}

ZipEntryAnswer read_entry(const Reader& zip, std::uint32_t flags, std::uint32_t method, std::uint64_t compressed,
                          std::uint64_t local) {
  // Bit 0 of the flags marks an encrypted entry.
  if (flags & 1) return fail(kEncrypted);
  if (!zip.holds(local, 4)) return fail(kIncomplete);
  if (zip.u32(local) != kLocalSignature) return fail(kBadLocal);
  if (!zip.holds(local + 26, 4)) return fail(kIncomplete);
  // The local header has 30 fixed bytes, then its own name and extra field, whose lengths may
  // differ from the directory's. With a 12-byte name and no extra field, data starts at local +
  // 42. The compressed size still comes from the directory.
  std::uint64_t start = local + 30 + zip.u16(local + 26) + zip.u16(local + 28);
  if (!zip.holds(start, compressed)) return fail(kBadData);
  auto data = zip.slice(start, compressed);

  std::string content;
  // Method 0 is stored as is, so its compressed size is the content size; method 8 is deflate.
  if (method == 0) {
    if (compressed > kMaxXMindEntryBytes) return fail(kTooLarge);
    content.assign(reinterpret_cast<const char*>(data.data()), data.size());
  } else if (method == 8) {
    Inflated inflated = inflate_raw(data, kMaxXMindEntryBytes);
    if (inflated.error) return ZipEntryFailure{inflated.error};
    // The size declared in the directory need not be true, so the real output is measured too.
    if (inflated.bytes.size() > kMaxXMindEntryBytes) return fail(kTooLarge);
    content = std::move(inflated.bytes);
  } else {
    return fail(kBadMethod);
  }
  if (!is_valid_utf8(content)) return fail(kNotUtf8);
  return ZipEntryText{std::move(content)};
}

}  // namespace

ZipEntryAnswer find_zip_entry(std::span<const std::uint8_t> archive, std::string_view wanted) {
  Reader zip(archive);
  const std::uint64_t length = zip.size();
  if (length < kEndRecordSize) return fail(kNotXMind);

  std::uint64_t lowest = length > kEndSearchSpan ? length - kEndSearchSpan : 0;
  std::uint64_t end = length - kEndRecordSize;
  bool found = false;
  // The test sees the old value before the decrement, so the body runs from end down to lowest,
  // and the unsigned counter does not wrap at 0. For 100 bytes it visits 78 to 0.
  for (std::uint64_t at = end + 1; at-- > lowest;) {
    if (zip.u32(at) == kEndSignature) {
      end = at;
      found = true;
      break;
    }
  }
  if (!found) return fail(kNotXMind);

  // The end record lies inside the archive: it was found at most 22 bytes from its end.
  std::uint64_t entries = zip.u16(end + 10);
  std::uint64_t cursor = zip.u32(end + 16);

  for (std::uint64_t i = 0; i < entries; ++i) {
    if (!zip.holds(cursor, 4)) return fail(kIncomplete);
    if (zip.u32(cursor) != kCentralSignature) return fail(kBadDirectory);
    if (!zip.holds(cursor + 8, 20)) return fail(kIncomplete);
    std::uint32_t flags = zip.u16(cursor + 8);
    std::uint32_t method = zip.u16(cursor + 10);
    std::uint64_t compressed = zip.u32(cursor + 20);
    std::uint64_t uncompressed = zip.u32(cursor + 24);
    // Checked for each entry passed on the way, so an oversized one ahead of the wanted one also
    // ends the search.
    if (uncompressed > kMaxXMindEntryBytes) return fail(kTooLarge);
    // 28 + 18 covers the whole 46-byte fixed part of the record, including the local offset at 42.
    if (!zip.holds(cursor + 28, 18)) return fail(kIncomplete);
    std::uint64_t name_length = zip.u16(cursor + 28);
    std::uint64_t extra_length = zip.u16(cursor + 30);
    std::uint64_t comment_length = zip.u16(cursor + 32);
    std::uint64_t local = zip.u32(cursor + 42);
    if (!zip.holds(cursor + 46, name_length)) return fail(kBadName);

    auto raw = zip.slice(cursor + 46, name_length);
    std::string name = utf8_lossy({reinterpret_cast<const char*>(raw.data()), raw.size()});
    std::replace(name.begin(), name.end(), '\\', '/');
    if (name_matches(name, wanted)) return read_entry(zip, flags, method, compressed, local);
    // Skips the fixed part and the three variable fields. The sum may pass the end of the archive;
    // holds catches that at the next round's start.
    cursor += 46 + name_length + extra_length + comment_length;
  }
  return ZipEntryMissing{};
}

}  // namespace korvel
