/*
 * Keeps byte arrays and texts under generated ids until they are taken, once each. The put methods
 * wrap their argument in an Entry for add(), which files it and evicts the oldest beyond the
 * limits; the take methods and drop_named() go through remove(). Those two change the map, the
 * order queue and the byte total together under the mutex. Copying out and file reading come after
 * the lock is released, so a slow read does not hold up other callers.
 */
#include "host/blob_store.h"

#include <algorithm>
#include <random>

namespace korvel {

// An entry limit of 0 is raised to 1, so eviction in add() can never reach the entry just added.
BlobStore::BlobStore(std::size_t limit_bytes, std::size_t limit_entries)
    : limit_(limit_bytes), limit_entries_(std::max<std::size_t>(1, limit_entries)) {
  // Ids cannot be guessed by anything that has not been handed one.
  std::random_device device;
  static constexpr char hex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) prefix_ += hex[device() & 15];
}

std::optional<std::string> read_held_file(const platform::HeldFile& file) {
  std::string out;
  out.reserve(static_cast<std::size_t>(file.size()));
  Status read = platform::read_in_pieces(file, std::size_t{1} << 20, [&](std::span<const std::uint8_t> piece) {
    out.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    return ok_status();
  });
  if (!read) return std::nullopt;
  return out;
}

std::string BlobStore::add(Entry entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string id = prefix_ + "-" + std::to_string(++counter_);
  // Counted before the move below empties the entry; remove() and eviction subtract the same
  // size() again.
  total_ += entry.size();
  entries_.emplace(id, std::move(entry));
  order_.push_back(id);
  // The newest entry stays even when it alone exceeds the byte limit. With a limit of 100 and
  // sizes 60, 30, then 50, the total of 140 drops the 60 and stops at 80.
  while ((total_ > limit_ && order_.size() > 1) || order_.size() > limit_entries_) {
    auto old = entries_.find(order_.front());
    if (old != entries_.end()) {
      total_ -= old->second.size();
      entries_.erase(old);
    }
    order_.pop_front();
  }
  return id;
}

std::optional<BlobStore::Entry> BlobStore::remove(std::string_view id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(std::string(id));
  if (it == entries_.end()) return std::nullopt;
  Entry entry = std::move(it->second);
  total_ -= entry.size();
  entries_.erase(it);
  // A linear search, kept short by the entry limit. A stale id left here would count towards that
  // limit.
  std::erase(order_, std::string(id));
  return entry;
}

std::string BlobStore::put(Bytes bytes) {
  Entry entry;
  entry.bytes = std::move(bytes);
  return add(std::move(entry));
}

std::string BlobStore::put_text(std::string text) {
  Entry entry;
  entry.text = std::move(text);
  entry.is_text = true;
  return add(std::move(entry));
}

std::string BlobStore::put_held(HeldText text) {
  Entry entry;
  entry.held = std::move(text);
  entry.is_held = true;
  return add(std::move(entry));
}

std::optional<Bytes> BlobStore::take(std::string_view id) {
  auto entry = remove(id);
  if (!entry) return std::nullopt;
  // The file case comes first because such a text has an empty view. If the read fails the entry
  // is already gone, so a second take finds nothing.
  if (entry->is_held && entry->held.file) {
    auto text = read_held_file(*entry->held.file);
    if (!text) return std::nullopt;
    return Bytes(text->begin(), text->end());
  }
  if (entry->is_held) return Bytes(entry->held.view.begin(), entry->held.view.end());
  if (entry->is_text) return Bytes(entry->text.begin(), entry->text.end());
  return std::move(entry->bytes);
}

std::optional<std::string> BlobStore::take_text(std::string_view id) {
  auto entry = remove(id);
  if (!entry) return std::nullopt;
  if (entry->is_held && entry->held.file) return read_held_file(*entry->held.file);
  if (entry->is_held) return std::string(entry->held.view);
  if (entry->is_text) return std::move(entry->text);
  return std::string(entry->bytes.begin(), entry->bytes.end());
}

std::optional<HeldText> BlobStore::take_held(std::string_view id) {
  auto entry = remove(id);
  if (!entry) return std::nullopt;
  if (entry->is_held) return std::move(entry->held);
  if (!entry->is_text) {
    auto bytes = std::make_shared<const Bytes>(std::move(entry->bytes));
    std::string_view view(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    return HeldText{std::move(bytes), view, nullptr};
  }
  auto text = std::make_shared<const std::string>(std::move(entry->text));
  // The view is made only once the string is in its shared home: a short string keeps its
  // characters inside the object, so moving it afterwards would leave the view dangling.
  std::string_view view = *text;
  return HeldText{std::move(text), view, nullptr};
}

void BlobStore::drop_named(const Json& args) {
  if (!args.is_object()) return;
  for (const auto& [key, value] : args.items()) {
    (void)key;
    // Only top-level arguments with exactly one key count as references. An id already taken is
    // simply not found.
    if (!value.is_object() || value.size() != 1) continue;
    for (const char* kind : {"$text", "$blob"}) {
      auto id = value.find(kind);
      if (id != value.end() && id->is_string()) (void)remove(id->get_ref<const std::string&>());
    }
  }
}

std::size_t BlobStore::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace korvel
