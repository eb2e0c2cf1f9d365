#pragma once
// The keyboard's voice messages and the suite's bank file, built here from
// their layout, for the readers' tests.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "instrument/fm/voice_params.h"

namespace librarian_test {

// A voice whose every data byte differs, below 0x80 where a parameter has no bit 7.
inline instrument::VoiceData numbered_voice(std::uint8_t base) {
  instrument::VoiceData d{};
  for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<std::uint8_t>((base + 7 * k) & 0x7F);
  return d;
}

// F0 43 76 01, the 33 data bytes as nibbles (high first), (-sum) & 0x7F, F7.
inline std::vector<std::uint8_t> voice_message(instrument::VoiceData d, std::uint8_t slot,
                                               std::array<std::uint8_t, 3> header = {0x43, 0x76, 0x01}) {
  d[0] = slot;
  std::vector<std::uint8_t> m{0xF0, header[0], header[1], header[2]};
  unsigned sum = 0;
  for (std::uint8_t byte : d) {
    m.push_back(byte >> 4);
    m.push_back(byte & 0x0F);
    sum += (byte >> 4) + (byte & 0x0F);
  }
  m.push_back(static_cast<std::uint8_t>((0u - sum) & 0x7F));
  m.push_back(0xF7);
  return m;
}

inline void append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& b) {
  to.insert(to.end(), b.begin(), b.end());
}

// Five voice messages, then F0 00, five 26-byte name slots and F7: 493 bytes.
inline std::vector<std::uint8_t> bank_file(const std::array<std::string, 5>& names, std::uint8_t base = 1) {
  std::vector<std::uint8_t> b;
  for (std::uint8_t n = 0; n < 5; ++n) append(b, voice_message(numbered_voice(base + n), n));
  b.push_back(0xF0);
  b.push_back(0x00);
  for (const std::string& name : names)
    for (std::size_t i = 0; i < 26; ++i)
      b.push_back(i < name.size() && i < 25 ? static_cast<std::uint8_t>(name[i]) : 0);
  b.push_back(0xF7);
  return b;
}

}  // namespace librarian_test
