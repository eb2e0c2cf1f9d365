#include "programs/voice_file.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace programs {

namespace {

constexpr std::size_t message_bytes = 72;
constexpr std::size_t data_offset = 4;  // after F0 and the three header bytes
constexpr std::uint8_t sysex_start = 0xF0;
constexpr std::uint8_t sysex_end = 0xF7;
constexpr std::uint8_t nibble_top = 0x0F;
constexpr unsigned nibble_bits = 4;

// The name block after the voices: F0 00, five names of 26 bytes, F7.
constexpr std::size_t names_offset = bank_voices * message_bytes;
constexpr std::size_t name_bytes = 26;
constexpr std::size_t names_block_bytes = 2 + bank_voices * name_bytes + 1;
constexpr std::uint8_t names_tag = 0x00;

std::string name_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::string name;
  for (std::size_t i = 0; i < name_bytes && b[at + i] != 0; ++i) {
    const auto c = static_cast<char>(b[at + i]);
    name += (c >= ' ' && c <= '~') ? c : '?';  // the screen's own characters have no place on a terminal line
  }
  return name;
}

}  // namespace

bool read_voice_bank(const std::string& path, VoiceBank& bank, std::string& error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = std::strerror(errno);
    return false;
  }
  const std::vector<std::uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    error = "cannot be read";
    return false;
  }
  if (b.size() < names_offset) {
    error = "too short for five voices (" + std::to_string(b.size()) + " bytes); a bank file or a dump begins with 360";
    return false;
  }
  for (int v = 0; v < bank_voices; ++v) {
    const std::size_t at = static_cast<std::size_t>(v) * message_bytes;
    if (b[at] != sysex_start || b[at + message_bytes - 1] != sysex_end) {
      error = "voice " + std::to_string(v + 1) + " is not a voice message: not a bank file or a dump's voices";
      return false;
    }
    for (std::size_t k = 0; k < instrument::voice_data_size; ++k) {
      const std::uint8_t hi = b[at + data_offset + 2 * k], lo = b[at + data_offset + 2 * k + 1];
      if (hi > nibble_top || lo > nibble_top) {
        error = "voice " + std::to_string(v + 1) + " holds a byte that is no nibble: the file is damaged";
        return false;
      }
      bank.voices[static_cast<std::size_t>(v)][k] = static_cast<std::uint8_t>(hi << nibble_bits | lo);
    }
  }
  const bool has_names = b.size() >= names_offset + names_block_bytes && b[names_offset] == sysex_start &&
                         b[names_offset + 1] == names_tag && b[names_offset + names_block_bytes - 1] == sysex_end;
  for (int v = 0; v < bank_voices; ++v)
    bank.names[static_cast<std::size_t>(v)] =
        has_names ? name_at(b, names_offset + 2 + static_cast<std::size_t>(v) * name_bytes) : std::string();
  return true;
}

}  // namespace programs
