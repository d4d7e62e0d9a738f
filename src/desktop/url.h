#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace korvel::url {

// A parsed URL of a special scheme other than file (http, https, ws, wss, ftp): the only
// kind the program hands to the system, so the only kind parsed in full.
struct Url {
  std::string scheme;  // lower case, without the colon
  std::string username;
  std::string password;
  std::string host;  // serialised: a lower-case ASCII domain, dotted IPv4 or [IPv6]
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  std::vector<std::string> path;      // segments, percent-encoded
  std::optional<std::string> query;
  std::optional<std::string> fragment;

  std::string href() const;
};

// The URL could not be read at all.
struct Invalid {};
// It names a scheme that is not parsed in full here (file, mailto, data, javascript, ...);
// the scheme is lower case. Such a URL is never opened, so only what could make it
// invalid (its authority) is checked.
struct OtherScheme {
  std::string scheme;
};

using Parsed = std::variant<Invalid, OtherScheme, Url>;

// Parses UTF-8 text as an absolute URL (no base), the way browsers read a typed address.
// Text that is not valid UTF-8 is invalid.
Parsed parse(std::string_view input);

// Host parts, exposed for their own tests.
std::optional<std::uint32_t> parse_ipv4(std::string_view ascii);  // none: not IPv4 or refused
std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view text);
std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address);

}  // namespace korvel::url
