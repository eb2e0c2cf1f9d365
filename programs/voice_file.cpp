#include "programs/voice_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <span>
#include <vector>

#include "instrument/sysex_format.h"

namespace programs {

namespace {

using instrument::voice_section;
namespace sysex = instrument::sysex;

// The name block after the voices: F0 00, five names of 26 bytes, F7.
constexpr std::size_t names_offset = voice_section.end();
constexpr std::size_t name_bytes = 26;
constexpr std::size_t names_first = 2;
constexpr std::size_t names_block_bytes = names_first + bank_voices * name_bytes + 1;
constexpr std::uint8_t names_tag = 0x00;
// Enough for a bank file or a whole dump; anything longer is neither.
constexpr std::size_t longest_file = instrument::dump_bytes;

std::string name_at(const std::vector<std::uint8_t>& b, std::size_t at) {
  std::string name;
  for (std::size_t i = 0; i < name_bytes && b[at + i] != 0; ++i) {
    const auto c = static_cast<char>(b[at + i]);
    name += (c >= ' ' && c <= '~') ? c : '?';  // the screen's own characters have no place on a terminal line
  }
  return name;
}

// The first bytes of the file (as many as a dump has); false with `error` when
// it cannot be opened or read (a directory, say).
bool read_start(const std::string& path, std::vector<std::uint8_t>& b, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = std::strerror(errno);
    return false;
  }
  b.resize(longest_file);
  const std::size_t n = std::fread(b.data(), 1, b.size(), f);
  const int read_error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (read_error != 0) {
    error = std::string("cannot be read: ") + std::strerror(read_error);
    return false;
  }
  b.resize(n);
  return true;
}

}  // namespace

bool read_voice_bank(const std::string& path, VoiceBank& bank, std::string& error) {
  std::vector<std::uint8_t> b;
  if (!read_start(path, b, error)) return false;
  if (b.size() < names_offset) {
    error = "too short for five voices (" + std::to_string(b.size()) + " bytes); a bank file or a dump begins with " +
            std::to_string(names_offset);
    return false;
  }
  for (int v = 0; v < bank_voices; ++v) {
    const std::span<const std::uint8_t> message(b.data() + static_cast<std::size_t>(v) * voice_section.message_bytes,
                                                voice_section.message_bytes);
    if (message.front() != sysex::start || message.back() != sysex::end) {
      error = "voice " + std::to_string(v + 1) + " is not a voice message: not a bank file or a dump's voices";
      return false;
    }
    const auto nibbles = message.subspan(sysex::header_bytes, 2 * instrument::voice_data_size);
    for (std::uint8_t n : nibbles) {
      if (n > sysex::nibble_mask) {
        error = "voice " + std::to_string(v + 1) + " holds a byte that is no nibble: the file is damaged";
        return false;
      }
    }
    instrument::read_data(message, bank.voices[static_cast<std::size_t>(v)]);
  }
  const bool has_names = b.size() >= names_offset + names_block_bytes && b[names_offset] == sysex::start &&
                         b[names_offset + 1] == names_tag && b[names_offset + names_block_bytes - 1] == sysex::end;
  for (int v = 0; v < bank_voices; ++v)
    bank.names[static_cast<std::size_t>(v)] =
        has_names ? name_at(b, names_offset + names_first + static_cast<std::size_t>(v) * name_bytes) : std::string();
  return true;
}

}  // namespace programs
