#pragma once
// The editor's five user voices in their two forms: `voice_dump`, the voice
// messages exactly as the keyboard sends them (each data byte as two nibbles),
// and `voice_params`, the same data packed into whole bytes, which the form
// shows and the user edits. `param_table` places each named parameter inside a
// packed record.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "driver/keyboard_sysex.h"

namespace editor {

constexpr int bank_count = 5;

// One voice message: 0xF0, three header bytes, 33 data bytes as 66 nibbles,
// the checksum and 0xF7.
namespace voice_message {
constexpr int bytes = 72;
constexpr int header_bytes = 4;  // 0xF0 and the keyboard's own header
constexpr int data_bytes = 33;
constexpr int nibbles_offset = 4;  // data byte k: high nibble at 4 + 2k, low at 5 + 2k
constexpr int nibble_count = 2 * data_bytes;
constexpr int checksum_offset = 70;
constexpr int end_offset = 71;
// Data bytes 26..32 stay in the message as they came: encoding writes no more.
constexpr int encoded_data_bytes = 26;
}  // namespace voice_message

constexpr int voice_dump_bytes = bank_count * voice_message::bytes;  // 360

// A packed voice: byte k is data byte k of the message; bytes 33..36 are spare.
constexpr int record_bytes = 37;
using VoiceRecord = std::array<std::uint8_t, record_bytes>;

extern std::array<std::uint8_t, voice_dump_bytes> voice_dump;
extern std::array<VoiceRecord, bank_count> voice_params;

// How the form shows a stored field.
// clang-format off
enum class Shown : std::uint8_t {
  stored,     // as it is
  bank,       // the bank number, counted from 1 for the user
  level,      // a total level, 99 - stored: the form shows loudness, the chip attenuation
  scale_99,   // as it is, on the form's scale of 0..99
};
// clang-format on

struct Param {
  std::string_view key;
  std::uint8_t byte;        // index of the data byte
  std::uint8_t bits_above;  // bits above the field, counted from bit 7 down
  std::uint8_t width;       // bits
  Shown shown;
};

constexpr int param_count = 37;

// clang-format off
constexpr std::array<Param, param_count> param_table{{
    {"bank", 0, 0, 8, Shown::bank},
    {"mdt1", 1, 0, 4, Shown::stored},
    {"mmul", 1, 4, 4, Shown::stored},
    {"cdt1", 2, 0, 4, Shown::stored},
    {"cmul", 2, 4, 4, Shown::stored},
    {"mtl", 3, 1, 7, Shown::level},
    {"ctl", 4, 1, 7, Shown::level},
    {"mlkh", 5, 0, 4, Shown::stored},
    {"mlkl", 5, 4, 4, Shown::stored},
    {"clkh", 6, 0, 4, Shown::stored},
    {"clkl", 6, 4, 4, Shown::stored},
    {"mrks", 7, 0, 2, Shown::stored},
    {"mar", 7, 2, 6, Shown::stored},
    {"crks", 8, 0, 2, Shown::stored},
    {"car", 8, 2, 6, Shown::stored},
    {"mamen", 9, 0, 1, Shown::stored},
    {"mdt2", 9, 1, 1, Shown::stored},
    {"md1r", 9, 2, 6, Shown::stored},
    {"camen", 10, 0, 1, Shown::stored},
    {"cdt2", 10, 1, 1, Shown::stored},
    {"cd1r", 10, 2, 6, Shown::stored},
    {"msin", 11, 0, 2, Shown::stored},
    {"md2r", 11, 2, 6, Shown::stored},
    {"csin", 12, 0, 2, Shown::stored},
    {"cd2r", 12, 2, 6, Shown::stored},
    {"md1l", 13, 0, 4, Shown::stored},
    {"mrr", 13, 4, 4, Shown::stored},
    {"cd1l", 14, 0, 4, Shown::stored},
    {"crr", 14, 4, 4, Shown::stored},
    {"fb", 15, 2, 3, Shown::stored},
    {"pms", 16, 1, 3, Shown::stored},
    {"ams", 16, 6, 2, Shown::stored},
    {"msrr", 20, 4, 4, Shown::stored},
    {"csrr", 21, 4, 4, Shown::stored},
    {"vdt", 22, 1, 7, Shown::scale_99},
    {"v", 23, 0, 1, Shown::stored},
    {"s", 23, 1, 1, Shown::stored},
}};
// clang-format on

// The top of the form's scale for total levels and the vibrato delay.
constexpr int scale_top = 99;

// Index of the entry with exactly this key, or -1.
constexpr int param_lookup(std::string_view key) {
  for (int i = 0; i < param_count; ++i)
    if (param_table[i].key == key) return i;
  return -1;
}
// The value as the form shows it, 0..255; -1 for an unknown key.
int param_get(std::string_view key, const VoiceRecord& record);
// Stores a value given as the form shows it; the new data byte, or -1 for an
// unknown key (the record is then unchanged).
int param_set(std::string_view key, VoiceRecord& record, int value);
// The same for an entry of param_table already found.
int param_get(const Param& p, const VoiceRecord& record);
int param_set(const Param& p, VoiceRecord& record, int value);

// Rebuilds record n from message n; a bank outside 0..4 does nothing.
void decode_bank(int bank);
void decode_all_banks();
// Writes data bytes 0..25 of record n into message n and renews its checksum.
void encode_bank(int bank);
void encode_all_banks();
bool voice_data_present();

// The checksum of the keyboard's bulk messages: (-sum of the nibbles) & 0x7F.
using keyboard_sysex::nibble_checksum;

// Message n of voice_dump.
std::span<std::uint8_t, voice_message::bytes> voice_message_of(int bank);

}  // namespace editor
