#pragma once
// Keys as the PC gives them: a character code, or 0 and a scan code for an
// extended key.

#include <cstdint>

namespace platform {

struct Key {
  std::uint8_t code = 0;  // character code; 0 for an extended key
  std::uint8_t scan = 0;  // scan code; what counts for an extended key
  bool extended() const { return code == 0; }
  friend bool operator==(Key, Key) = default;
};

constexpr Key char_key(std::uint8_t c) { return Key{c, 0}; }
constexpr Key extended_key(std::uint8_t scan) { return Key{0, scan}; }

// Scan codes of the extended keys the programs and the host keys use.
namespace scan {
constexpr std::uint8_t f1 = 59;
constexpr std::uint8_t f9 = 67;
constexpr std::uint8_t f10 = 68;
constexpr std::uint8_t home = 71;
constexpr std::uint8_t up = 72;
constexpr std::uint8_t page_up = 73;
constexpr std::uint8_t left = 75;
constexpr std::uint8_t keypad_5 = 76;  // the keypad's middle key without Num Lock
constexpr std::uint8_t right = 77;
constexpr std::uint8_t end = 79;
constexpr std::uint8_t down = 80;
constexpr std::uint8_t page_down = 81;
constexpr std::uint8_t ins = 82;
constexpr std::uint8_t del = 83;
constexpr std::uint8_t f11 = 133;
constexpr std::uint8_t f12 = 134;
}  // namespace scan

namespace ascii {
constexpr std::uint8_t ctrl_c = 3;  // the break key
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t tab = 9;
constexpr std::uint8_t enter = 13;
constexpr std::uint8_t esc = 27;
}  // namespace ascii

}  // namespace platform
