#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "documents/records.h"
#include "platform/files.h"

namespace korvel {

// A text that may live outside the store's own memory (a mapped file): `view` stays valid
// while `owner` lives.
// Or a text left in a file: then `file` is set and `view` is empty.
struct HeldText {
  std::shared_ptr<const void> owner;
  std::string_view view;
  std::shared_ptr<const platform::HeldFile> file;
  std::uint64_t size() const { return file ? file->size() : view.size(); }
};

// The whole text of a held file, read into memory.
std::optional<std::string> read_held_file(const platform::HeldFile& file);

// Byte arrays waiting to cross the bridge out of band: WebKitGTK carries a large string
// message far slower than a custom-scheme request body or response. Each entry is taken
// once; the oldest entries go when the store holds more than its limit.
class BlobStore {
 public:
  explicit BlobStore(std::size_t limit_bytes = std::size_t{512} << 20);
  BlobStore(const BlobStore&) = delete;
  BlobStore& operator=(const BlobStore&) = delete;

  std::string put(Bytes bytes);
  std::optional<Bytes> take(std::string_view id);
  // A document's text, kept and given back without a copy (take() copies it into bytes).
  std::string put_text(std::string text);
  std::optional<std::string> take_text(std::string_view id);
  // Any entry as a held text, without a copy.
  std::string put_held(HeldText text);
  std::optional<HeldText> take_held(std::string_view id);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::size_t limit_;
  std::size_t total_ = 0;
  std::uint64_t counter_ = 0;
  std::string prefix_;
  struct Entry {
    Bytes bytes;
    std::string text;
    bool is_text = false;
    HeldText held;
    bool is_held = false;
    std::size_t size() const {
      return is_held ? static_cast<std::size_t>(held.size()) : is_text ? text.size() : bytes.size();
    }
  };
  std::string add(Entry entry);
  std::optional<Entry> remove(std::string_view id);
  std::unordered_map<std::string, Entry> entries_;
  std::deque<std::string> order_;
};

}  // namespace korvel
