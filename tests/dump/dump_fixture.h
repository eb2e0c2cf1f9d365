#pragma once
// A bulk dump laid out as the keyboard sends one: the five voice messages, the
// melody and the drummer as system-exclusive messages, the five chord bank
// messages. Every data byte tells its place, so a shifted or lost byte shows.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace dump_fixture {

constexpr std::size_t dump_bytes = 13158;

inline std::vector<std::uint8_t> keyboard_dump(unsigned step = 7) {
  std::vector<std::uint8_t> d(dump_bytes);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>((i * step + i / 256) & 0x7F);
  auto frame = [&d](std::size_t from, std::size_t size) {
    d[from] = 0xF0;
    d[from + 1] = 0x43;
    d[from + 2] = 0x76;
    d[from + size - 1] = 0xF7;
  };
  for (std::size_t k = 0; k < 5; ++k) frame(72 * k, 72);             // voices
  for (std::size_t k = 0; k < 10; ++k) frame(360 + 1000 * k, 1000);  // melody
  frame(10360 + 0, 58);                                              // the melody's last
  for (std::size_t k = 0; k < 5; ++k) frame(10418 + 410 * k, 410);   // chords
  frame(12468, 690);                                                 // drummer
  return d;
}

}  // namespace dump_fixture
