#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include "platform/files.h"

namespace korvel::testing {

// Bytes in memory standing in for a held file. Reads are short on purpose (the reader must
// ask again) and fail from `broken_from` on.
class MemoryHeldFile final : public platform::HeldFile {
 public:
  explicit MemoryHeldFile(std::string bytes, std::uint64_t broken_from = UINT64_MAX)
      : bytes_(std::move(bytes)), broken_from_(broken_from) {}
  std::uint64_t size() const override { return bytes_.size(); }
  Result<std::size_t> read_at(std::uint64_t offset, std::span<std::uint8_t> into) const override {
    if (offset >= broken_from_) return Error{"Input/output error (os error 5)"};
    std::size_t n = std::min<std::size_t>(into.size(), bytes_.size() - offset);
    n = std::min<std::size_t>(n, 300000);
    std::memcpy(into.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string bytes_;
  std::uint64_t broken_from_;
};

}  // namespace korvel::testing
