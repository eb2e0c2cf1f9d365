/*
 * Converts between a voice's 33 data bytes and the 72-byte message that carries them as 66
 * nibbles, and lays five such messages and their names out as one bank file. Reading takes
 * separate steps: is_voice_message tests the framing, checksum_matches the sum, and voice_data_of
 * joins the nibbles without testing either. Writing goes through build_voice_message, which
 * build_bank_file calls once for each slot.
 */
#include "librarian/voice_message.h"

#include <algorithm>

#include "driver/keyboard_sysex.h"

namespace librarian {

namespace {
constexpr std::uint8_t data_limit = 0x80;  // every byte inside a system-exclusive message is below
}

bool is_voice_message(std::span<const std::uint8_t> bytes) {
  using namespace voice_message;
  if (bytes.size() < voice_message::bytes) return false;
  if (bytes[0] != keyboard_sysex::start || bytes[1] != keyboard_sysex::yamaha || bytes[2] != keyboard_sysex::model)
    return false;
  if (bytes[end_offset] != keyboard_sysex::end) return false;
  // Starts at byte 1 because the opening 0xF0 is itself above the limit, and stops before the
  // closing 0xF7; the checksum at byte 70 is covered.
  return std::all_of(bytes.begin() + 1, bytes.begin() + end_offset, [](std::uint8_t b) { return b < data_limit; });
}

instrument::VoiceData voice_data_of(std::span<const std::uint8_t, voice_message::bytes> message) {
  instrument::VoiceData data{};
  keyboard_sysex::join_nibbles(message.subspan(voice_message::nibbles_offset, voice_message::nibble_count), data);
  return data;
}

bool checksum_matches(std::span<const std::uint8_t, voice_message::bytes> message) {
  const auto nibbles = message.subspan(voice_message::nibbles_offset, voice_message::nibble_count);
  return keyboard_sysex::nibble_checksum(nibbles) == message[voice_message::checksum_offset];
}

VoiceMessage build_voice_message(const instrument::VoiceData& data, std::uint8_t slot, const VoiceHeader& header) {
  VoiceMessage m{};
  m[0] = keyboard_sysex::start;
  for (std::size_t i = 0; i < header.size(); ++i)
    m[voice_message::header_offset + i] = static_cast<std::uint8_t>(header[i] & (data_limit - 1));
  instrument::VoiceData d = data;
  // The slot goes in before the nibbles are made, so that the checksum, taken over the nibbles,
  // covers it.
  d[0] = slot;
  const auto nibbles = std::span(m).subspan(voice_message::nibbles_offset, voice_message::nibble_count);
  keyboard_sysex::put_nibbles(d, nibbles);
  m[voice_message::checksum_offset] = keyboard_sysex::nibble_checksum(nibbles);
  m[voice_message::end_offset] = keyboard_sysex::end;
  return m;
}

BankFileBytes build_bank_file(const std::array<BankEntry, bank_file::slots>& entries) {
  BankFileBytes out{};
  for (std::size_t n = 0; n < entries.size(); ++n) {
    const VoiceMessage m = build_voice_message(entries[n].data, static_cast<std::uint8_t>(n), entries[n].header);
    std::copy(m.begin(), m.end(), out.begin() + static_cast<std::ptrdiff_t>(n * voice_message::bytes));
    const std::string& name = entries[n].name;
    // At most 25 of a slot's 26 bytes are written, so the zero fill of `out` ends each name: slot
    // 1 starts at 362 + 26 = 388 and its byte 413 stays 0.
    const std::size_t chars = std::min(name.size(), bank_file::name_chars);
    const auto slot =
        out.begin() + static_cast<std::ptrdiff_t>(bank_file::first_name_offset + n * bank_file::name_slot_bytes);
    std::copy(name.begin(), name.begin() + static_cast<std::ptrdiff_t>(chars), slot);
  }
  out[bank_file::names_offset] = bank_file::names_start;
  out[bank_file::names_offset + 1] = bank_file::names_marker;
  out[bank_file::bytes - 1] = bank_file::names_end;
  return out;
}

}  // namespace librarian
