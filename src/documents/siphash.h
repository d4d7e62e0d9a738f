#pragma once

#include <cstdint>
#include <string_view>

namespace korvel {

// SipHash-1-3: one compression round per 8-byte block, three finalisation rounds.
std::uint64_t siphash13(std::string_view bytes, std::uint64_t k0 = 0, std::uint64_t k1 = 0);

}  // namespace korvel
