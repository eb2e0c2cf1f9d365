/*
 * Rewrites control characters in caret notation, two characters for one, and copies other bytes
 * unchanged.
 */
#include "common/visible_text.h"

namespace {
constexpr unsigned char first_printable = 0x20;
constexpr unsigned char delete_character = 0x7F;
constexpr char tab = '\t';
constexpr char caret = '^';
constexpr unsigned char caret_offset = 0x40;  // ^@ is 0x00, ^A is 0x01, ^? is 0x7F
}  // namespace

bool is_control_character(char c) {
  // Where char is signed, bytes from 0x80 on would be negative and count as control characters
  // without this cast.
  const auto u = static_cast<unsigned char>(c);
  return (u < first_printable && c != tab) || u == delete_character;
}

std::string visible_text(std::string_view text) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    if (!is_control_character(c)) {
      shown += c;
      continue;
    }
    shown += caret;
    // Flipping one bit serves both ends: 0x1B becomes "[", 0x7F becomes "?".
    shown += static_cast<char>(static_cast<unsigned char>(c) ^ caret_offset);
  }
  return shown;
}
