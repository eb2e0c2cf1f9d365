#pragma once
// Bank files and the MIDI traffic they make, built by the tests themselves: every
// data byte tells its bank and place, so that a byte in the wrong bank or at the
// wrong offset shows.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

#include "editor/voice_data.h"

namespace editor_test {

using Bytes = std::vector<std::uint8_t>;

constexpr int bank_file_bytes = 493;

// A voice message with correct nibbles and checksum; data byte 0 is its bank.
inline Bytes voice_message(int bank, int seed) {
  Bytes m(editor::voice_message::bytes, 0);
  m[0] = 0xF0;
  m[1] = 0x43;
  m[2] = 0x76;
  m[3] = 0x01;
  for (int k = 0; k < editor::voice_message::data_bytes; ++k) {
    const auto data = static_cast<std::uint8_t>(k == 0 ? bank : (seed * 37 + k * 11) & 0xFF);
    m[4 + 2 * k] = data >> 4;
    m[5 + 2 * k] = data & 0x0F;
  }
  m[70] = editor::nibble_checksum(std::span(m).subspan(4, 66));
  m[71] = 0xF7;
  return m;
}

inline Bytes bank_image(std::array<std::string_view, 5> names, int seed = 1) {
  Bytes image;
  for (int n = 0; n < 5; ++n) {
    Bytes m = voice_message(n, seed + n);
    image.insert(image.end(), m.begin(), m.end());
  }
  image.push_back(0xF0);
  image.push_back(0x00);
  for (std::string_view name : names) {
    std::array<std::uint8_t, 26> slot{};
    std::copy(name.begin(), name.end(), slot.begin());
    image.insert(image.end(), slot.begin(), slot.end());
  }
  image.push_back(0xF7);
  return image;
}

inline Bytes message_in(const Bytes& image, int bank) {
  return Bytes(image.begin() + 72 * bank, image.begin() + 72 * (bank + 1));
}

// What sending bank n puts on the cable: its message, then the program change.
inline Bytes bank_traffic(const Bytes& message, int bank) {
  Bytes t = message;
  t.push_back(0xC0);
  t.push_back(static_cast<std::uint8_t>(100 + bank));
  return t;
}

// A load sends banks 1, 2, 3, 4 and then 0.
inline Bytes load_traffic(const Bytes& image) {
  Bytes t;
  for (int bank : {1, 2, 3, 4, 0}) {
    Bytes b = bank_traffic(message_in(image, bank), bank);
    t.insert(t.end(), b.begin(), b.end());
  }
  return t;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace editor_test
