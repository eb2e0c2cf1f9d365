#pragma once
// The frame of the keyboard's system-exclusive messages and the checksum of
// their data, which travels as nibbles: each data byte as two bytes, its high
// nibble first. What the programs agree on; the virtual keyboard keeps its own
// copy, so that it checks them rather than repeats them.

#include <cstddef>
#include <cstdint>
#include <span>

namespace keyboard_sysex {

constexpr std::uint8_t start = 0xF0;
constexpr std::uint8_t end = 0xF7;
constexpr std::uint8_t yamaha = 0x43;  // the manufacturer
constexpr std::uint8_t model = 0x76;   // the keyboard
constexpr std::uint8_t checksum_mask = 0x7F;

constexpr int nibble_bits = 4;
constexpr std::uint8_t nibble_mask = 0x0F;

// Each data byte as two bytes, its high nibble first; `out` holds twice as many.
constexpr void put_nibbles(std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
  for (std::size_t i = 0; i < data.size() && 2 * i + 1 < out.size(); ++i) {
    out[2 * i] = static_cast<std::uint8_t>(data[i] >> nibble_bits);
    out[2 * i + 1] = static_cast<std::uint8_t>(data[i] & nibble_mask);
  }
}

// The inverse: each pair of nibbles joined, high first, into a byte of `data`.
// A "nibble" above 15 is taken as it comes; only the low 8 bits are kept.
constexpr void join_nibbles(std::span<const std::uint8_t> nibbles, std::span<std::uint8_t> data) {
  for (std::size_t i = 0; i < data.size() && 2 * i + 1 < nibbles.size(); ++i)
    data[i] = static_cast<std::uint8_t>((nibbles[2 * i] << nibble_bits) | nibbles[2 * i + 1]);
}

// The two's complement of the nibbles' sum, masked to 7 bits.
constexpr std::uint8_t nibble_checksum(std::span<const std::uint8_t> nibbles) {
  unsigned sum = 0;
  for (std::uint8_t n : nibbles) sum += n;
  return static_cast<std::uint8_t>((0u - sum) & checksum_mask);
}

}  // namespace keyboard_sysex
