/*
 * Converts text between code page 437 and UTF-8, one character at a time. Towards the code page,
 * each sequence is decoded and then searched for in the table, and whatever fails either step
 * becomes a question mark.
 */
#include "platform/cp437.h"

#include <algorithm>
#include <optional>

namespace platform {

namespace {
constexpr std::uint8_t unknown = '?';

// The Unicode character at the start of `text`, and how many bytes it took;
// nullopt for a byte that starts no valid sequence.
std::optional<char32_t> decode_utf8(std::string_view text, std::size_t& used) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
  std::uint8_t lead = byte(0);
  // Set before any failure, so the caller moves on by one byte even after a bad one.
  used = 1;
  if (lead < 0x80) return lead;
  std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
  if (length == 0 || length > text.size()) return std::nullopt;
  // Keeps the lead byte's value bits: for C3 A9 that is 3, and the loop makes it 3 * 64 + 0x29 =
  // 0xE9.
  char32_t value = lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (byte(i) & 0x3F);
  }
  used = length;
  return value;
}

std::optional<std::uint8_t> to_cp437(char32_t u) {
  if (u >= 0x20 && u < 0x7F) return static_cast<std::uint8_t>(u);
  // The position in the table is the code page byte.
  const auto* found = std::find(cp437_unicode.begin(), cp437_unicode.end(), u);
  if (found == cp437_unicode.end()) return std::nullopt;
  return static_cast<std::uint8_t>(found - cp437_unicode.begin());
}
}  // namespace

std::string cp437_to_utf8(std::uint8_t c) {
  char32_t u = cp437_to_unicode(c);
  std::string out;
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    // Three bytes carry 4, 6 and 6 bits: U+2500 becomes E2 94 80.
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
  return out;
}

// Gives one byte for each character or bad byte, so the result's size is also its width in screen
// cells.
std::string utf8_to_cp437(std::string_view text) {
  std::string out;
  while (!text.empty()) {
    std::size_t used = 1;
    std::optional<char32_t> u = decode_utf8(text, used);
    std::optional<std::uint8_t> c = u ? to_cp437(*u) : std::nullopt;
    out.push_back(static_cast<char>(c ? *c : unknown));
    text.remove_prefix(used);
  }
  return out;
}

}  // namespace platform
