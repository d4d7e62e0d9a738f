#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "documents/records.h"

namespace korvel {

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
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::size_t limit_;
  std::size_t total_ = 0;
  std::uint64_t counter_ = 0;
  std::string prefix_;
  std::unordered_map<std::string, Bytes> entries_;
  std::deque<std::string> order_;
};

}  // namespace korvel
