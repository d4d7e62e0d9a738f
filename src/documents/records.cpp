/*
 * Writes the JSON answers for the page and converts bytes to and from base64. The to_json
 * overloads for documents and open results meet in document_json and result_json, which send the
 * content through append_content and the archive through append_bytes; those two choose between
 * inline text and an id from the blob store. The overloads that take an rvalue also pass a pointer
 * to its content, so that a long text can be moved. Strings put into an answer are quoted by
 * json_string.
 */
#include "documents/records.h"

#include <array>

#include "documents/utf8.h"
#include "host/blob_store.h"

namespace korvel {
namespace {

constexpr char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Absent bytes become null, which stays distinct from a present but empty sequence: without a
// store that one gives an empty $bytes string.
void append_bytes(std::string& out, const std::optional<Bytes>& bytes, BlobStore* blobs) {
  if (!bytes) {
    out += "null";
    return;
  }
  if (blobs) {
    out += "{\"$blob\":" + json_string(blobs->put(*bytes)) + "}";
    return;
  }
  out += "{\"$bytes\":\"";
  out += base64_encode(bytes->data(), bytes->size());
  out += "\"}";
}

// A long text goes out of band too, as {"$text":"<id>"}: escaped into the answer it would
// cross the bridge as one long string message, the slowest way there is.
constexpr std::size_t kInlineTextLimit = std::size_t{1} << 20;

// `movable`, when given, is the content's own string, moved into the store instead of copied.
void append_content(std::string& out, const std::string& content, BlobStore* blobs, std::string* movable = nullptr) {
  // The limit itself stays inline: 1048576 bytes are escaped into the answer, 1048577 go to the
  // store. Without a store the text is inline at any length.
  if (blobs && content.size() > kInlineTextLimit) {
    // movable points at the same string as content, so content must not be read after this line.
    out += "{\"$text\":" + json_string(blobs->put_text(movable ? std::move(*movable) : content)) + "}";
    return;
  }
  out += json_string(content);
}

std::string document_json(const OpenedDocument& d, BlobStore* blobs, std::string* movable) {
  std::string out = "{\"content\":";
  append_content(out, d.content, blobs, movable);
  out += ",\"format\":" + json_string(d.format) + ",\"name\":" + json_string(d.name) +
         ",\"path\":" + json_string(d.path) + ",\"bytes\":";
  append_bytes(out, d.bytes, blobs);
  out += '}';
  return out;
}

std::string result_json(const OpenResult& r, BlobStore* blobs, std::string* movable) {
  const OpenedDocument& d = r.document;
  std::string out = std::string("{\"canceled\":") + (r.canceled ? "true" : "false");
  out += ",\"content\":";
  // A canceled result keeps all its keys with empty values, and passes no movable, so the
  // unreported document is left untouched.
  append_content(out, r.canceled ? std::string() : d.content, blobs, r.canceled ? nullptr : movable);
  out += ",\"format\":" + json_string(r.canceled ? "" : d.format);
  out += ",\"name\":" + json_string(r.canceled ? "" : d.name);
  out += ",\"path\":" + json_string(r.canceled ? "" : d.path);
  out += ",\"bytes\":";
  append_bytes(out, r.canceled ? std::nullopt : d.bytes, blobs);
  out += '}';
  return out;
}

}  // namespace

std::string json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (std::size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; ++i; continue;
      case '\\': out += "\\\\"; ++i; continue;
      case '\b': out += "\\b"; ++i; continue;
      case '\t': out += "\\t"; ++i; continue;
      case '\n': out += "\\n"; ++i; continue;
      case '\f': out += "\\f"; ++i; continue;
      case '\r': out += "\\r"; ++i; continue;
      default: break;
    }
    if (c < 0x20) {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
      ++i;
      continue;
    }
    std::size_t len = utf8_sequence_at(text, i);
    if (len == 0) {
      // A Linux file name need not be UTF-8: show such bytes as U+FFFD.
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(text.substr(i, len));
    i += len;
  }
  out += '"';
  return out;
}

std::string to_json(const OpenedDocument& d, BlobStore* blobs) { return document_json(d, blobs, nullptr); }
// Only the content can be moved from, and only when it goes to the store; the other fields are
// still read afterwards.
std::string to_json(OpenedDocument&& d, BlobStore* blobs) { return document_json(d, blobs, &d.content); }
std::string to_json(const OpenResult& r, BlobStore* blobs) { return result_json(r, blobs, nullptr); }
std::string to_json(OpenResult&& r, BlobStore* blobs) { return result_json(r, blobs, &r.document.content); }

std::string to_json(const SaveResult& r) {
  std::string out = std::string("{\"canceled\":") + (r.canceled ? "true" : "false") +
                    ",\"skipped\":false,\"name\":" + json_string(r.canceled ? "" : r.name) +
                    ",\"path\":" + json_string(r.canceled ? "" : r.path);
  if (r.warning && !r.canceled) out += ",\"warning\":" + json_string(*r.warning);
  out += '}';
  return out;
}

std::string base64_encode(const std::uint8_t* data, std::size_t size) {
  std::string out;
  // The exact length, a started group of three counting as whole: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((size + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 2 < size; i += 3) {
    // Three bytes form 24 bits, cut into four 6-bit indexes: 4D 61 6E gives 19, 22, 5 and 46,
    // which is TWFu.
    std::uint32_t v = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += kBase64[(v >> 6) & 63];
    out += kBase64[v & 63];
  }
  // One byte left over gives two characters and two signs of padding, two bytes give three and
  // one: 4D alone becomes TQ==.
  if (i < size) {
    std::uint32_t v = std::uint32_t(data[i]) << 16;
    if (i + 1 < size) v |= std::uint32_t(data[i + 1]) << 8;
    out += kBase64[v >> 18];
    out += kBase64[(v >> 12) & 63];
    out += (i + 1 < size) ? kBase64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<Bytes> base64_decode(std::string_view text) {
  // Maps a character to its 6-bit value, with -1 for anything outside the alphabet, '=' included;
  // built once, on the first call.
  static const std::array<int, 256> table = [] {
    std::array<int, 256> t{};
    t.fill(-1);
    for (int i = 0; i < 64; ++i) t[static_cast<unsigned char>(kBase64[i])] = i;
    return t;
  }();
  // An empty text passes and decodes to an empty sequence, not to nullopt.
  if (text.size() % 4 != 0) return std::nullopt;
  Bytes out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    int a = table[static_cast<unsigned char>(text[i])];
    int b = table[static_cast<unsigned char>(text[i + 1])];
    bool last = i + 4 == text.size();
    // Padding counts only at the end of the last group. A '=' anywhere else keeps its -1 from the
    // table and fails the check below, as in TQ=x.
    bool pad2 = last && text[i + 2] == '=' && text[i + 3] == '=';
    bool pad1 = last && !pad2 && text[i + 3] == '=';
    int c = pad2 ? 0 : table[static_cast<unsigned char>(text[i + 2])];
    int d = (pad1 || pad2) ? 0 : table[static_cast<unsigned char>(text[i + 3])];
    if (a < 0 || b < 0 || c < 0 || d < 0) return std::nullopt;
    std::uint32_t v = (std::uint32_t(a) << 18) | (std::uint32_t(b) << 12) | (std::uint32_t(c) << 6) | std::uint32_t(d);
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    // Padded positions were read as zero bits and yield no byte: TWE= makes 4D 61 00, of which 4D
    // and 61 are kept.
    if (!pad2) out.push_back(static_cast<std::uint8_t>((v >> 8) & 255));
    if (!pad1 && !pad2) out.push_back(static_cast<std::uint8_t>(v & 255));
  }
  return out;
}

}  // namespace korvel
