#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace korvel {

inline constexpr std::uint64_t kMaxXMindEntryBytes = 33554432;  // 32 MiB

struct ZipEntryText {
  std::string text;
};
struct ZipEntryMissing {};
struct ZipEntryFailure {
  std::string message;
};
using ZipEntryAnswer = std::variant<ZipEntryText, ZipEntryMissing, ZipEntryFailure>;

// Finds the first entry named `wanted` (or ending in "/" + `wanted`) in an untrusted ZIP
// archive and answers its content as UTF-8 text. Every offset is checked before it is
// read and the inflated size is bounded; checksums are not verified.
ZipEntryAnswer find_zip_entry(std::span<const std::uint8_t> archive, std::string_view wanted);

}  // namespace korvel
