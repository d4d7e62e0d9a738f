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
#include "host/json.h"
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
// once. The store holds at most its limits in bytes and in entries (a page's hand-off keeps
// a descriptor of its own); beyond them the oldest entries go. An entry waits only for the
// one call or answer it was made for, taken as soon as that arrives: the page makes its
// calls' entries one call at a time, at most a few per call (the three flavours of a copy),
// so the oldest entry at the limit is one that nothing takes any more.
class BlobStore {
 public:
  static constexpr std::size_t kEntryLimit = 64;
  explicit BlobStore(std::size_t limit_bytes = std::size_t{512} << 20, std::size_t limit_entries = kEntryLimit);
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
  // Drops what a call's arguments name ({"$text": id} or {"$blob": id}) and the call left:
  // the page names each entry in one call only, so a call refused before it came to the
  // key leaves an entry that nothing can take.
  void drop_named(const Json& args);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::size_t limit_;
  std::size_t limit_entries_;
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
