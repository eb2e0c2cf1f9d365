/*
 * Walks the chunks of a WAV file and turns the data chunk into floats, provided that a fitting
 * format chunk came before it. A missing file reads as no bytes and gives an empty result.
 */
#include "tests/programs/wav_samples.h"

#include <cstdint>
#include <fstream>
#include <iterator>

namespace test_support {

std::vector<float> wav_samples(const std::string& path, double rate) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto u32 = [&b](std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
  };
  auto u16 = [&b](std::size_t at) { return static_cast<unsigned>(b[at] | b[at + 1] << 8); };
  std::vector<float> out;
  if (b.size() < 12 || std::string(b.begin(), b.begin() + 4) != "RIFF") return out;
  bool format_ok = false;
  for (std::size_t at = 12; at + 8 <= b.size();) {
    const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
    const std::uint32_t size = u32(at + 4);
    if (id == "fmt " && at + 24 <= b.size())
      format_ok = u16(at + 8) == 1 && u16(at + 10) == 1 && u32(at + 12) == rate && u16(at + 22) == 16;
    if (id == "data" && format_ok) {
      // Stops at the end of the chunk or of the file, whichever comes first. Dividing by 32768
      // maps -32768 to -1.0 and 16384 to 0.5.
      for (std::size_t i = at + 8; i + 1 < at + 8 + size && i + 1 < b.size(); i += 2)
        out.push_back(static_cast<float>(static_cast<std::int16_t>(u16(i))) / 32768.0f);
      return out;
    }
    // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
    at += 8 + size + (size & 1);
  }
  return out;
}

}  // namespace test_support
