#pragma once
// The keyboard's voice message and the suite's bank file, built from voices
// whatever their source: every byte the keyboard receives below 0x80, the
// checksum right.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "instrument/fm/voice_params.h"
#include "librarian/voice_source.h"

namespace librarian {

namespace voice_message {
constexpr std::size_t bytes = 72;
constexpr std::size_t header_offset = 1;  // the three header bytes after 0xF0
constexpr std::size_t nibbles_offset = 4;
constexpr std::size_t nibble_count = 2 * instrument::voice_data_size;
constexpr std::size_t checksum_offset = 70;
constexpr std::size_t end_offset = 71;
}  // namespace voice_message

using VoiceMessage = std::array<std::uint8_t, voice_message::bytes>;

// The header of the virtual keyboard's own voice messages (and the demo bank's).
constexpr VoiceHeader keyboard_voice_header{0x43, 0x76, 0x01};

// True for 72 bytes that begin F0 43 76, end in F7 and hold nothing of 0x80 or
// above between.
bool is_voice_message(std::span<const std::uint8_t> bytes);
// The data bytes of a voice message (nibbles joined, high first).
instrument::VoiceData voice_data_of(std::span<const std::uint8_t, voice_message::bytes> message);
bool checksum_matches(std::span<const std::uint8_t, voice_message::bytes> message);

// A voice message for slot 0..4 (data byte 0) with the given header; header
// bytes are kept below 0x80.
VoiceMessage build_voice_message(const instrument::VoiceData& data, std::uint8_t slot, const VoiceHeader& header);

namespace bank_file {
constexpr std::size_t slots = 5;
constexpr std::size_t names_offset = slots * voice_message::bytes;  // 360
constexpr std::size_t name_slot_bytes = 26;
constexpr std::size_t name_chars = 25;  // a name's text; a zero byte follows
constexpr std::size_t first_name_offset = names_offset + 2;
constexpr std::size_t bytes = names_offset + 2 + slots * name_slot_bytes + 1;  // 493
constexpr std::uint8_t names_start = 0xF0, names_marker = 0x00, names_end = 0xF7;
}  // namespace bank_file

using BankFileBytes = std::array<std::uint8_t, bank_file::bytes>;

struct BankEntry {
  instrument::VoiceData data{};
  VoiceHeader header = keyboard_voice_header;
  std::string name;  // cut to 25 characters
};

// A whole bank file: slot n's voice message with data byte 0 = n, then the
// framed names.
BankFileBytes build_bank_file(const std::array<BankEntry, bank_file::slots>& entries);

}  // namespace librarian
