/*
 * Converts between UTF-8 and UTF-16 and turns Windows error codes into messages. The two
 * directions treat bad input differently: widen has it repaired before decoding, while narrow
 * replaces stray surrogates as it meets them. Error texts pass through narrow, and native_path
 * builds on widen.
 */
#include <windows.h>

#include "documents/utf8.h"
#include "platform/windows/windows_platform.h"

namespace korvel::platform::windows {

std::string os_error_text(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer and stores its address in the pointer, hence the cast;
  // LocalFree must release it. Inserts are ignored because no arguments are passed for
  // placeholders such as %1.
  DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = length && buffer ? std::wstring(buffer, length) : std::wstring();
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  std::string message = text.empty() ? "Unknown error" : narrow(text);
  return message + " (os error " + std::to_string(code) + ")";
}

std::wstring widen(std::string_view text) {
  // The decoder below checks nothing itself. It relies on whole, valid sequences here, or valid[i
  // + k] could run past the end.
  std::string valid = utf8_lossy(text);
  std::wstring out;
  out.reserve(valid.size());
  for (std::size_t i = 0; i < valid.size();) {
    auto byte = static_cast<unsigned char>(valid[i]);
    std::uint32_t code = byte;
    std::size_t length = 1;
    if (byte >= 0xF0) {
      code = byte & 0x07;
      length = 4;
    } else if (byte >= 0xE0) {
      code = byte & 0x0F;
      length = 3;
    } else if (byte >= 0xC0) {
      code = byte & 0x1F;
      length = 2;
    }
    // Each following byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
    for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (static_cast<unsigned char>(valid[i + k]) & 0x3F);
    i += length;
    // Codes above U+FFFF need a surrogate pair: U+1F600 leaves 0xF600, which gives D83D and DE00.
    if (code >= 0x10000) {
      code -= 0x10000;
      out += static_cast<wchar_t>(0xD800 + (code >> 10));
      out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
      out += static_cast<wchar_t>(code);
    }
  }
  return out;
}

std::string narrow(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::uint32_t code = static_cast<std::uint16_t>(text[i]);
    // A high surrogate is joined only to a low one right after it. Otherwise the index stays, and
    // the next unit is handled on its own.
    if (code >= 0xD800 && code <= 0xDBFF && i + 1 < text.size()) {
      std::uint32_t low = static_cast<std::uint16_t>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    // A joined pair is at least 0x10000 by now, so only unpaired surrogates fall in this range.
    if (code >= 0xD800 && code <= 0xDFFF) code = 0xFFFD;
    if (code < 0x80) {
      out += static_cast<char>(code);
    } else if (code < 0x800) {
      out += static_cast<char>(0xC0 | (code >> 6));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      out += static_cast<char>(0xE0 | (code >> 12));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (code >> 18));
      out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return out;
}

std::wstring native_path(std::string_view path) {
  std::wstring wide = widen(path);
  for (auto& c : wide)
    if (c == L'/') c = L'\\';
  return wide;
}

}  // namespace korvel::platform::windows
