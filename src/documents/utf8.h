#pragma once

#include <string>
#include <string_view>

namespace korvel {

// Length of the valid UTF-8 sequence that starts at text[i], or 0 when none does.
std::size_t utf8_sequence_at(std::string_view text, std::size_t i);
bool is_valid_utf8(std::string_view text);
// The length of `text` without a last sequence that more bytes would complete, so that a
// text read in pieces is checked on character boundaries.
std::size_t utf8_without_cut_tail(std::string_view text);
// Each byte that does not start a valid sequence becomes U+FFFD (Linux names are bytes).
std::string utf8_lossy(std::string_view text);
// The longest prefix of at most max_bytes that ends on a character boundary.
std::string_view utf8_prefix(std::string_view text, std::size_t max_bytes);

}  // namespace korvel
