#pragma once
// The frame of the keyboard's system-exclusive messages and the checksum of
// their data, which travels as nibbles: each data byte as two bytes, its high
// nibble first. What the programs agree on; the virtual keyboard keeps its own
// copy, so that it checks them rather than repeats them.

#include <cstdint>
#include <span>

namespace keyboard_sysex {

constexpr std::uint8_t start = 0xF0;
constexpr std::uint8_t end = 0xF7;
constexpr std::uint8_t yamaha = 0x43;  // the manufacturer
constexpr std::uint8_t model = 0x76;   // the keyboard
constexpr std::uint8_t checksum_mask = 0x7F;

// The two's complement of the nibbles' sum, masked to 7 bits.
constexpr std::uint8_t nibble_checksum(std::span<const std::uint8_t> nibbles) {
  unsigned sum = 0;
  for (std::uint8_t n : nibbles) sum += n;
  return static_cast<std::uint8_t>((0u - sum) & checksum_mask);
}

}  // namespace keyboard_sysex
