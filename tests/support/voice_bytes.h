#pragma once
// The keyboard's voice messages and bank files as bytes, built by the tests from
// the published layout: each data byte as two nibbles, the checksum, and a bank
// file's name block after its five messages.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

using VoiceBytes = std::vector<std::uint8_t>;

// A voice message of 33 data bytes, with header bytes 1..3 `header`.
inline VoiceBytes voice_message_of(std::span<const std::uint8_t, 33> data,
                                   std::array<std::uint8_t, 3> header = {0x43, 0x76, 0x01}) {
  VoiceBytes m{0xF0, header[0], header[1], header[2]};
  unsigned sum = 0;
  for (std::uint8_t d : data) {
    m.push_back(d >> 4), m.push_back(d & 0x0F);
    sum += (d >> 4) + (d & 0x0F);
  }
  m.push_back(static_cast<std::uint8_t>(-sum & 0x7F));
  m.push_back(0xF7);
  return m;
}

// A bank file: five voice messages, then F0 00, five names of 26 bytes, F7.
inline VoiceBytes bank_file_of(const std::array<VoiceBytes, 5>& messages, const std::vector<std::string>& names) {
  VoiceBytes out;
  for (const VoiceBytes& m : messages) out.insert(out.end(), m.begin(), m.end());
  out.push_back(0xF0);
  out.push_back(0x00);
  for (std::size_t b = 0; b < messages.size(); ++b) {
    std::string name = names[b];
    name.resize(26, '\0');
    out.insert(out.end(), name.begin(), name.end());
  }
  out.push_back(0xF7);
  return out;
}

}  // namespace test_support
