#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvel {

using Bytes = std::vector<std::uint8_t>;

// One document as the native side read it.
struct OpenedDocument {
  std::string content;
  std::string format;  // "json", "xmind-json" or "xmind-xml"
  std::string name;
  std::string path;
  std::optional<Bytes> bytes;  // the whole XMind archive
};

struct OpenResult {
  bool canceled = false;
  OpenedDocument document;
};

struct SaveResult {
  bool canceled = false;
  bool skipped = false;
  std::string name;
  std::string path;
  std::optional<std::string> warning;
};

class BlobStore;

// Compact JSON, keys in field order. Byte sequences travel as {"$blob":"<id>"}, fetched
// by the page's shell interface from the store, or inline as {"$bytes":"<base64>"} when
// there is no store; either way the page receives a Uint8Array. With a store, a content
// longer than 1 MiB travels as {"$text":"<id>"} and the page receives the text.
std::string to_json(const OpenedDocument& document, BlobStore* blobs = nullptr);
std::string to_json(const OpenResult& result, BlobStore* blobs = nullptr);
// The same, a long content moved into the store rather than copied.
std::string to_json(OpenedDocument&& document, BlobStore* blobs);
std::string to_json(OpenResult&& result, BlobStore* blobs);
std::string to_json(const SaveResult& result);

std::string json_string(std::string_view text);
std::string base64_encode(const std::uint8_t* data, std::size_t size);
// Nullopt when the text is not canonical base64.
std::optional<Bytes> base64_decode(std::string_view text);

}  // namespace korvel
