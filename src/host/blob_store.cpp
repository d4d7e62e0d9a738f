#include "host/blob_store.h"

#include <random>

namespace korvel {

BlobStore::BlobStore(std::size_t limit_bytes) : limit_(limit_bytes) {
  // Ids cannot be guessed by anything that has not been handed one.
  std::random_device device;
  static constexpr char hex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) prefix_ += hex[device() & 15];
}

std::string BlobStore::put(Bytes bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::string id = prefix_ + "-" + std::to_string(++counter_);
  total_ += bytes.size();
  entries_.emplace(id, std::move(bytes));
  order_.push_back(id);
  while (total_ > limit_ && order_.size() > 1) {
    auto old = entries_.find(order_.front());
    if (old != entries_.end()) {
      total_ -= old->second.size();
      entries_.erase(old);
    }
    order_.pop_front();
  }
  return id;
}

std::optional<Bytes> BlobStore::take(std::string_view id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = entries_.find(std::string(id));
  if (it == entries_.end()) return std::nullopt;
  Bytes bytes = std::move(it->second);
  total_ -= bytes.size();
  entries_.erase(it);
  std::erase(order_, std::string(id));
  return bytes;
}

std::size_t BlobStore::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return entries_.size();
}

}  // namespace korvel
