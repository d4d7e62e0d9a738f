// A URL parser for the special web schemes, step for step the way browsers read an
// address typed without a base, so that what the system opens is what a browser would.
#include "desktop/url.h"

#include <idn2.h>

#include <cstdlib>
#include <limits>

#include "documents/utf8.h"

namespace korvel::url {
namespace {

// Stands for the position after the last character. Bytes are widened through unsigned char before
// they are compared with it, so a real one is 0 to 255 and cannot equal it.
constexpr int kEnd = -1;

bool is_alpha(int c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(int c) { return c >= '0' && c <= '9'; }
bool is_hex(int c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
// Needs a character that is_hex accepts. Setting bit 0x20 lowers the letters, so 'F' becomes 'f'
// and gives 15.
int hex_value(int c) { return is_digit(c) ? c - '0' : (c | 0x20) - 'a' + 10; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// "file" is not in the list: parse sends it to other_scheme_parses, which has a branch for it.
bool is_special(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

// The percent-encode sets, as byte predicates. Every byte above 0x7E is encoded by all of
// them, so encoding byte by byte encodes each character's UTF-8 form.
bool in_c0_set(unsigned char c) { return c < 0x20 || c > 0x7E; }
// None of these sets holds '%', so an escape already in the input passes through, and "%20" does
// not turn into "%2520".
bool in_fragment_set(unsigned char c) { return in_c0_set(c) || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`'; }
bool in_query_set(unsigned char c) { return in_c0_set(c) || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>'; }
// The apostrophe is encoded only in queries; paths and fragments keep it.
bool in_special_query_set(unsigned char c) { return in_query_set(c) || c == '\''; }
bool in_path_set(unsigned char c) { return in_query_set(c) || c == '?' || c == '`' || c == '{' || c == '}'; }
// Adds the characters that delimit an authority, so a '@' or ':' inside a name or password cannot
// be mistaken for a delimiter when the href is read again. The range covers '[', '\', ']' and '^'.
bool in_userinfo_set(unsigned char c) {
  return in_path_set(c) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' || (c >= '[' && c <= '^') || c == '|';
}

// The byte's high half picks the first digit and its low half the second, so a space gives "%20"
// and 0xE5 gives "%E5".
void append_encoded(std::string& out, unsigned char c, bool (*in_set)(unsigned char)) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  if (!in_set(c)) {
    out.push_back(static_cast<char>(c));
    return;
  }
  out.push_back('%');
  out.push_back(kHex[c >> 4]);
  out.push_back(kHex[c & 15]);
}

// Makes a single pass and keeps a '%' that two hexadecimal digits do not follow. In a domain such
// a leftover is fatal: "%2541" decodes to "%41", and is_forbidden_domain_code_point refuses the
// '%'.
std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%' && i + 2 < in.size() && is_hex(static_cast<unsigned char>(in[i + 1])) &&
        is_hex(static_cast<unsigned char>(in[i + 2]))) {
      out.push_back(static_cast<char>(hex_value(static_cast<unsigned char>(in[i + 1])) * 16 +
                                      hex_value(static_cast<unsigned char>(in[i + 2]))));
      i += 2;
    } else {
      out.push_back(in[i]);
    }
  }
  return out;
}

// Used directly for the hosts of schemes that are not special, where '%' is allowed because
// nothing decodes them.
bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00: case 0x09: case 0x0A: case 0x0D: case ' ': case '#': case '/': case ':': case '<':
    case '>': case '?': case '@': case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Encoded dots count as dots, so "/a/%2E%2e/b" climbs a level just as "/a/../b" does.
bool is_single_dot(std::string_view s) { return s == "." || ascii_iequals(s, "%2e"); }
bool is_double_dot(std::string_view s) {
  return s == ".." || ascii_iequals(s, ".%2e") || ascii_iequals(s, "%2e.") || ascii_iequals(s, "%2e%2e");
}

// One IPv4 part: decimal, octal after a leading 0, hexadecimal after 0x. Values beyond
// 2^32 saturate there, which every caller refuses.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view text) {
  if (text.empty()) return std::nullopt;
  int radix = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    radix = 16;
    text.remove_prefix(2);
  } else if (text.size() >= 2 && text[0] == '0') {
    radix = 8;
    text.remove_prefix(1);
  }
  // Only a bare "0x" is empty here, and it counts as zero. A lone "0" never loses its digit,
  // because the octal case asks for two characters.
  if (text.empty()) return 0;
  std::uint64_t value = 0;
  // The cap, 2^33, lies above the largest limit parse_ipv4 applies, 2^32, so a capped value is
  // still refused there. It also keeps the next multiplication, by 16 at most, well inside 64
  // bits.
  constexpr std::uint64_t kCap = std::uint64_t{1} << 33;
  for (char ch : text) {
    int c = static_cast<unsigned char>(ch);
    int digit;
    if (radix == 16 && is_hex(c))
      digit = hex_value(c);
    else if (radix == 10 && is_digit(c))
      digit = c - '0';
    else if (radix == 8 && c >= '0' && c <= '7')
      digit = c - '0';
    else
      return std::nullopt;
    value = value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit);
    if (value > kCap) value = kCap;
  }
  return value;
}

// Returns at least one part, so callers may use back() without a test. Empty parts are kept:
// "a..b" gives "a", "" and "b", and "a." ends with an empty one.
std::vector<std::string_view> split_dots(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

// Decides whether a host has to be an IPv4 address. Only the last label counts, after one trailing
// dot is set aside, so "a.1" has to be an address and is refused, while "1.a" stays a name.
bool ends_in_a_number(std::string_view domain) {
  auto parts = split_dots(domain);
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(static_cast<unsigned char>(c));
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

std::string serialize_ipv4(std::uint32_t address) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift) out.push_back('.');
  }
  return out;
}

// The international domain as ASCII: labels of ASCII letters are only lower-cased; others
// go through libidn2's UTS #46 mapping and punycode, one label at a time so that empty
// labels (a trailing dot, "a..b") survive as browsers keep them.
std::optional<std::string> domain_to_ascii(const std::string& domain) {
  std::string dotted;
  dotted.reserve(domain.size());
  for (std::size_t i = 0; i < domain.size();) {
    // The ideographic and full-width full stops separate labels as "." does.
    std::string_view rest = std::string_view(domain).substr(i);
    if (rest.starts_with("\xE3\x80\x82") || rest.starts_with("\xEF\xBC\x8E") || rest.starts_with("\xEF\xBD\xA1")) {
      dotted.push_back('.');
      // Each of the three characters takes three bytes in UTF-8, so one step passes all of it.
      i += 3;
    } else {
      dotted.push_back(domain[i++]);
    }
  }
  std::string out;
  bool first = true;
  for (std::string_view label : split_dots(dotted)) {
    if (!first) out.push_back('.');
    first = false;
    bool ascii = true;
    for (char c : label) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    std::string lowered;
    for (char c : label) lowered.push_back(lower(c));
    // A label starting with "xn--" is ASCII but already in encoded form, so it goes through
    // libidn2 too instead of being copied.
    if (ascii && !lowered.starts_with("xn--")) {
      out += lowered;
      continue;
    }
    char* converted = nullptr;
    std::string text(ascii ? lowered : std::string(label));
    int rc = idn2_to_ascii_8z(text.c_str(), &converted, IDN2_NONTRANSITIONAL | IDN2_NFC_INPUT);
    if (rc != IDN2_OK || !converted) {
      idn2_free(converted);
      return std::nullopt;
    }
    std::string_view result(converted);
    // A label that maps away entirely, or into several labels, is not a label.
    bool whole = !result.empty() && result.find('.') == std::string_view::npos;
    if (whole) out += result;
    // The result is a view into this buffer, so the label is copied out first, and the failure
    // return waits until the buffer is released.
    idn2_free(converted);
    if (!whole) return std::nullopt;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

// Gives the host in the form the Url stores. Decoding comes first, then the ASCII form, and the
// forbidden characters are looked for only in the outcome: "%65xample.com" becomes "example.com",
// while a "%2F" turns into '/' and is refused. Brackets skip all this and must hold an IPv6
// address.
std::optional<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']' || input.size() < 2) return std::nullopt;
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return std::nullopt;
    return "[" + serialize_ipv6(*address) + "]";
  }
  std::string domain = percent_decode(input);
  // Bytes that are no UTF-8 decode to U+FFFD, which no domain may hold.
  if (!is_valid_utf8(domain)) return std::nullopt;
  auto ascii = domain_to_ascii(domain);
  if (!ascii) return std::nullopt;
  for (char c : *ascii)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c))) return std::nullopt;
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return std::nullopt;
    return serialize_ipv4(*address);
  }
  return ascii;
}

// Leading and trailing C0 controls and spaces go, and every tab and newline anywhere.
std::string clean_input(std::string_view input) {
  std::size_t start = 0;
  std::size_t end = input.size();
  while (start < end && static_cast<unsigned char>(input[start]) <= 0x20) ++start;
  while (end > start && static_cast<unsigned char>(input[end - 1]) <= 0x20) --end;
  std::string out;
  out.reserve(end - start);
  // Spaces inside the text are kept here: a path later encodes them as "%20", and a host holding
  // one is refused.
  for (std::size_t i = start; i < end; ++i)
    if (input[i] != '\t' && input[i] != '\n' && input[i] != '\r') out.push_back(input[i]);
  return out;
}

// The states run in this order, with Port, Query and Fragment entered only when their delimiter
// appears. The state never goes back, though the position sometimes does.
enum class State { Authority, Host, Port, Path, Query, Fragment };

// Everything after "scheme:" of a special scheme.
std::optional<Url> parse_special(Url url, std::string_view in) {
  std::size_t p = 0;
  // Any run of slashes and backslashes introduces the authority.
  while (p < in.size() && (in[p] == '/' || in[p] == '\\')) ++p;

  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEnd; };
  std::string buffer;
  bool at_sign_seen = false;
  bool password_token_seen = false;
  bool inside_brackets = false;
  State state = State::Authority;
  std::size_t buffer_start = p;  // where the authority's current text began

  // Runs one turn past the last character, so that each state can finish its text on kEnd. A
  // "continue" after moving p back makes the new state read the chosen character itself.
  for (;; ++p) {
    int c = at(p);
    switch (state) {
      case State::Authority:
        if (c == '@') {
          if (at_sign_seen) buffer = "%40" + buffer;
          at_sign_seen = true;
          for (char b : buffer) {
            // Only the first ':' separates the name from the password; a later one belongs to the
            // password and is written as "%3A".
            if (b == ':' && !password_token_seen) {
              password_token_seen = true;
              continue;
            }
            append_encoded(password_token_seen ? url.password : url.username, static_cast<unsigned char>(b),
                           in_userinfo_set);
          }
          buffer.clear();
          buffer_start = p + 1;
        } else if (c == kEnd || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (at_sign_seen && buffer.empty()) return std::nullopt;
          // The host is read again from where the text after the last "@" began.
          p = buffer_start - 1;
          buffer.clear();
          state = State::Host;
          continue;
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::Host:
        // Inside brackets a colon belongs to the IPv6 address, so in "[::1]:8080" only the last
        // one starts the port.
        if (c == ':' && !inside_brackets) {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::Port;
        } else if (c == kEnd || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (buffer.empty()) return std::nullopt;
          auto host = parse_host(buffer);
          if (!host) return std::nullopt;
          url.host = std::move(*host);
          buffer.clear();
          state = State::Path;
          // The path starts at this character; a first slash only opens it.
          if (c != '/' && c != '\\') {
            --p;
            continue;
          }
        } else {
          if (c == '[') inside_brackets = true;
          if (c == ']') inside_brackets = false;
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::Port:
        if (is_digit(c)) {
          buffer.push_back(static_cast<char>(c));
        } else if (c == kEnd || c == '/' || c == '?' || c == '#' || c == '\\') {
          if (!buffer.empty()) {
            std::uint32_t port = 0;
            for (char d : buffer) {
              port = port * 10 + static_cast<std::uint32_t>(d - '0');
              // Checking after each digit keeps the number small however many digits there are,
              // and leading zeros do no harm: "0080" is 80.
              if (port > 65535) return std::nullopt;
            }
            // The port is stored only when it differs from the default, so 443 disappears for
            // https but stays for http.
            if (default_port(url.scheme) != port) url.port = static_cast<std::uint16_t>(port);
            buffer.clear();
          }
          state = State::Path;
          if (c != '/' && c != '\\') {
            --p;
            continue;
          }
        } else {
          return std::nullopt;
        }
        break;
      case State::Path:
        if (c == kEnd || c == '/' || c == '\\' || c == '?' || c == '#') {
          bool slash = c == '/' || c == '\\';
          if (is_double_dot(buffer)) {
            // At the top there is nothing to remove, so extra ".." segments have no effect.
            if (!url.path.empty()) url.path.pop_back();
            // A dot segment that ends the path leaves an empty segment for the final slash:
            // "/a/b/.." becomes "/a/". When a slash follows, the next segment supplies it.
            if (!slash) url.path.emplace_back();
          } else if (is_single_dot(buffer)) {
            if (!slash) url.path.emplace_back();
          } else {
            url.path.push_back(buffer);
          }
          buffer.clear();
          if (c == '?') {
            url.query.emplace();
            state = State::Query;
          } else if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          append_encoded(buffer, static_cast<unsigned char>(c), in_path_set);
        }
        break;
      case State::Query:
        if (c == kEnd || c == '#') {
          for (char b : buffer) append_encoded(*url.query, static_cast<unsigned char>(b), in_special_query_set);
          buffer.clear();
          if (c == '#') {
            url.fragment.emplace();
            state = State::Fragment;
          }
        } else {
          buffer.push_back(static_cast<char>(c));
        }
        break;
      case State::Fragment:
        if (c != kEnd) append_encoded(*url.fragment, static_cast<unsigned char>(c), in_fragment_set);
        break;
    }
    // The turns that used "continue" skip this test on purpose of order: at the end of the text,
    // the state just entered still needs its own turn with kEnd.
    if (c == kEnd) break;
  }
  return url;
}

// Whether a URL of a scheme that is never opened would still parse: only its authority
// can make it fail, so only that is read.
bool other_scheme_parses(std::string_view scheme, std::string_view rest) {
  if (scheme == "file") {
    // Two slashes of either kind open the host; a drive letter there is a path instead.
    if (rest.size() < 2 || (rest[0] != '/' && rest[0] != '\\') || (rest[1] != '/' && rest[1] != '\\')) return true;
    std::string_view host = rest.substr(2, rest.substr(2).find_first_of("/\\?#"));
    bool drive = host.size() == 2 && is_alpha(static_cast<unsigned char>(host[0])) && (host[1] == ':' || host[1] == '|');
    return drive || host.empty() || parse_host(host).has_value();
  }
  if (!rest.starts_with("//")) return true;  // an opaque path or a plain path never fails
  // A backslash does not end the authority here, unlike in the special schemes; it stays in the
  // host, where the check at the end refuses it.
  std::string_view authority = rest.substr(2, rest.substr(2).find_first_of("/?#"));
  // The last "@" is the one that counts, as in parse_special, and it too needs some text after it.
  std::size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    authority.remove_prefix(at + 1);
    if (authority.empty()) return false;
  }
  bool inside_brackets = false;
  std::size_t colon = std::string_view::npos;
  // Stops at the first colon outside brackets, so the colons of an IPv6 address are not taken for
  // a port.
  for (std::size_t i = 0; i < authority.size() && colon == std::string_view::npos; ++i) {
    if (authority[i] == '[') inside_brackets = true;
    if (authority[i] == ']') inside_brackets = false;
    if (authority[i] == ':' && !inside_brackets) colon = i;
  }
  std::string_view host = authority.substr(0, colon);
  if (colon != std::string_view::npos) {
    if (host.empty()) return false;
    std::string_view port = authority.substr(colon + 1);
    std::uint32_t value = 0;
    for (char d : port) {
      if (!is_digit(static_cast<unsigned char>(d))) return false;
      value = value * 10 + static_cast<std::uint32_t>(d - '0');
      if (value > 65535) return false;
    }
  }
  // An opaque host: any text without the forbidden code points, or an IPv6 address.
  if (!host.empty() && host.front() == '[')
    return host.size() >= 2 && host.back() == ']' && parse_ipv6(host.substr(1, host.size() - 2)).has_value();
  for (char c : host)
    if (is_forbidden_host_code_point(static_cast<unsigned char>(c))) return false;
  return true;
}

}  // namespace

// Accepts one to four parts, with one trailing dot allowed. An empty part in the middle is
// refused, because parse_ipv4_number gives nothing for it.
std::optional<std::uint32_t> parse_ipv4(std::string_view ascii) {
  auto parts = split_dots(ascii);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return std::nullopt;
  std::vector<std::uint64_t> numbers;
  for (std::string_view part : parts) {
    auto number = parse_ipv4_number(part);
    if (!number) return std::nullopt;
    numbers.push_back(*number);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return std::nullopt;
  // The last part spans all the bytes the others left.
  std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
  // With four parts the last must stay below 2^8, with two below 2^24, and a single number may use
  // all 32 bits.
  if (numbers.back() >= limit) return std::nullopt;
  std::uint64_t address = numbers.back();
  // The first part goes to the top byte, the second to the next: "127.1" is 127 * 2^24 + 1, which
  // is 127.0.0.1.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::optional<std::array<std::uint16_t, 8>> parse_ipv6(std::string_view in) {
  std::array<std::uint32_t, 8> address{};
  int piece = 0;
  // The index just after the "::", or -1 while none has been seen.
  int compress = -1;
  std::size_t p = 0;
  auto at = [&](std::size_t i) -> int { return i < in.size() ? static_cast<unsigned char>(in[i]) : kEnd; };
  if (at(p) == ':') {
    // A single colon at the start is malformed; only "::" may open an address.
    if (at(p + 1) != ':') return std::nullopt;
    p += 2;
    compress = ++piece;
  }
  while (at(p) != kEnd) {
    if (piece == 8) return std::nullopt;
    if (at(p) == ':') {
      // A second "::" would leave the number of zeros in each gap open, so it is refused.
      if (compress != -1) return std::nullopt;
      ++p;
      // Passing over one piece makes "::" stand for at least one zero, since the array starts out
      // as zeros.
      compress = ++piece;
      continue;
    }
    std::uint32_t value = 0;
    int length = 0;
    while (length < 4 && is_hex(at(p))) {
      value = value * 16 + static_cast<std::uint32_t>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return std::nullopt;
      // The digits just read were taken as hexadecimal but belong to a decimal part, so they are
      // read again below.
      p -= static_cast<std::size_t>(length);
      // The dotted part fills two pieces, so it may begin at piece 6 at the latest.
      if (piece > 6) return std::nullopt;
      int numbers_seen = 0;
      while (at(p) != kEnd) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4)
            ++p;
          else
            return std::nullopt;
        }
        if (!is_digit(at(p))) return std::nullopt;
        while (is_digit(at(p))) {
          int number = at(p) - '0';
          if (ipv4_piece == -1)
            ipv4_piece = number;
          else if (ipv4_piece == 0)
            return std::nullopt;
          else
            ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return std::nullopt;
          ++p;
        }
        address[static_cast<std::size_t>(piece)] =
            address[static_cast<std::size_t>(piece)] * 0x100 + static_cast<std::uint32_t>(ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return std::nullopt;
      break;
    } else if (at(p) == ':') {
      ++p;
      // An address may not end in a single colon. With "1::" the second colon is still there, so
      // this test passes.
      if (at(p) == kEnd) return std::nullopt;
    } else if (at(p) != kEnd) {
      return std::nullopt;
    }
    address[static_cast<std::size_t>(piece)] = value;
    ++piece;
  }
  if (compress != -1) {
    // The pieces read after the "::" move to the end, last one first, and zeros take their places.
    // For "::1", the 1 was stored at index 1 and is swapped into index 7.
    int swaps = piece - compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[static_cast<std::size_t>(piece)], address[static_cast<std::size_t>(compress + swaps - 1)]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return std::nullopt;
  }
  std::array<std::uint16_t, 8> out{};
  // Nothing is lost in narrowing: a piece holds at most four hexadecimal digits or two bytes.
  for (std::size_t i = 0; i < 8; ++i) out[i] = static_cast<std::uint16_t>(address[i]);
  return out;
}

std::string serialize_ipv6(const std::array<std::uint16_t, 8>& address) {
  // The first longest run of two or more zero pieces is written as "::".
  int compress = -1;
  // Starting at 1 and asking for a strictly longer run skips a lone zero and keeps the first of
  // equal runs: 1:0:0:2:0:0:3:4 is written "1::2:0:0:3:4".
  int best = 1;
  for (int i = 0; i < 8;) {
    if (address[static_cast<std::size_t>(i)] != 0) {
      ++i;
      continue;
    }
    int j = i;
    while (j < 8 && address[static_cast<std::size_t>(j)] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  bool ignore_zero = false;
  for (int i = 0; i < 8; ++i) {
    std::uint16_t value = address[static_cast<std::size_t>(i)];
    if (ignore_zero && value == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // In the middle, the piece before has already written one colon and needs just one more; at
      // the start both are missing.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    std::string digits;
    // The loop body runs before the test, so a zero outside the compressed run still gives "0".
    do {
      digits.insert(digits.begin(), kHex[value & 15]);
      value = static_cast<std::uint16_t>(value >> 4);
    } while (value);
    out += digits;
    if (i != 7) out.push_back(':');
  }
  return out;
}

std::string Url::href() const {
  std::string out = scheme + "://";
  if (!username.empty() || !password.empty()) {
    out += username;
    if (!password.empty()) out += ":" + password;
    out.push_back('@');
  }
  out += host;
  if (port) out += ":" + std::to_string(*port);
  for (const auto& segment : path) out += "/" + segment;
  if (query) out += "?" + *query;
  if (fragment) out += "#" + *fragment;
  return out;
}

Parsed parse(std::string_view raw) {
  if (!is_valid_utf8(raw)) return Invalid{};
  std::string input = clean_input(raw);
  // The scheme must begin with a letter; digits, '+', '-' and '.' are accepted only after it.
  if (input.empty() || !is_alpha(static_cast<unsigned char>(input[0]))) return Invalid{};
  std::size_t colon = 0;
  std::string scheme;
  for (; colon < input.size(); ++colon) {
    char c = input[colon];
    if (c == ':') break;
    if (!(is_alpha(static_cast<unsigned char>(c)) || is_digit(static_cast<unsigned char>(c)) || c == '+' ||
          c == '-' || c == '.'))
      return Invalid{};
    scheme.push_back(lower(c));
  }
  // Without a colon there is no scheme, and without a base nothing else to read it by.
  if (colon == input.size()) return Invalid{};
  if (!is_special(scheme)) {
    if (!other_scheme_parses(scheme, std::string_view(input).substr(colon + 1))) return Invalid{};
    return OtherScheme{std::move(scheme)};
  }
  Url url;
  url.scheme = std::move(scheme);
  auto parsed = parse_special(std::move(url), std::string_view(input).substr(colon + 1));
  if (!parsed) return Invalid{};
  return std::move(*parsed);
}

}  // namespace korvel::url
