// SPDX-License-Identifier: MIT
#include "core/shown_names.h"

#include <cstddef>
#include <cstdint>

namespace hexloom {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

// The code point of the valid UTF-8 sequence at `text[at]`, and its length;
// length 0 when the bytes there are not one (overlong, a surrogate, past
// U+10FFFF, cut short).
struct Decoded {
  char32_t code_point = 0;
  std::size_t length = 0;
};

Decoded DecodeAt(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(text[at + k]); };
  const std::uint8_t lead = byte(0);
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t least = 0;
  if (lead < 0x80) return {lead, 1};
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    least = 0x10000;
  } else {
    return {};
  }
  if (text.size() - at < length) return {};
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) return {};
    code_point = (code_point << 6) | (byte(k) & 0x3F);
  }
  if (code_point < least || code_point > 0x10FFFF ||
      (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {};
  }
  return {code_point, length};
}

// Characters that are written as \uHHHH.
bool IsEscapedCharacter(char32_t c) {
  return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

void AppendHex(std::string& out, char32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out.push_back(kHexDigits[(value >> shift) & 0xF]);
  }
}

// Whether the yen sign at `text[at]` would read as the start of an escape:
// Japanese fonts (the window's among them) draw the backslash as a yen
// sign, so one before an escape's letter, or before what is itself shown
// starting with a backslash or a yen sign, is written as an escape.
bool YenReadsAsEscape(std::string_view text, std::size_t at) {
  const std::size_t next = at + 2;  // past the yen sign's two bytes
  if (next >= text.size()) return false;
  const Decoded decoded = DecodeAt(text, next);
  if (decoded.length == 0) return false;  // shown as it is, never as "¥"
  const char32_t c = decoded.code_point;
  return c == 'n' || c == 'r' || c == 't' || c == 'x' || c == 'u' || c == '\\' || c == 0xA5 ||
         c < 0x20 || c == 0x7F || IsEscapedCharacter(c);
}

}  // namespace

std::string ShownName(std::string_view name) {
  std::string shown;
  shown.reserve(name.size());
  std::size_t at = 0;
  while (at < name.size()) {
    const Decoded decoded = DecodeAt(name, at);
    if (decoded.length == 0) {
      shown.push_back(name[at++]);  // not UTF-8: as it always showed
      continue;
    }
    const char32_t c = decoded.code_point;
    if (c == '\\') {
      shown += "\\\\";
    } else if (c == '\n') {
      shown += "\\n";
    } else if (c == '\r') {
      shown += "\\r";
    } else if (c == '\t') {
      shown += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      shown += "\\x";
      AppendHex(shown, c, 2);
    } else if (IsEscapedCharacter(c) || (c == 0xA5 && YenReadsAsEscape(name, at))) {
      shown += "\\u";
      AppendHex(shown, c, 4);
    } else {
      shown.append(name.substr(at, decoded.length));
    }
    at += decoded.length;
  }
  return shown;
}

}  // namespace hexloom
