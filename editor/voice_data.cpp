/*
 * Converts the five voices between nibble messages and packed records, and reads or changes single
 * bit fields in a record. Data runs from voice_dump through decode_bank into voice_params, where
 * param_get and param_set work on it, and back through encode_bank. Neither form follows the other
 * by itself: a changed field reaches its message only by encoding, and decoding first overwrites
 * it.
 */
#include "editor/voice_data.h"

#include <algorithm>

namespace editor {

std::array<std::uint8_t, voice_dump_bytes> voice_dump{};
std::array<VoiceRecord, bank_count> voice_params{};

namespace {

constexpr int byte_bits = 8;

bool valid_bank(int bank) { return bank >= 0 && bank < bank_count; }

constexpr std::uint8_t low8(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

constexpr std::uint8_t field_ones(const Param& p) { return static_cast<std::uint8_t>((1u << p.width) - 1); }

constexpr int field_shift(const Param& p) { return byte_bits - p.bits_above - p.width; }

}  // namespace

// The bank is not checked here, so the caller must pass 0..4; decode_bank and encode_bank test it
// first.
std::span<std::uint8_t, voice_message::bytes> voice_message_of(int bank) {
  return std::span<std::uint8_t, voice_message::bytes>(voice_dump.data() + bank * voice_message::bytes,
                                                       voice_message::bytes);
}

int param_get(std::string_view key, const VoiceRecord& record) {
  const int index = param_lookup(key);
  return index < 0 ? -1 : param_get(param_table[index], record);
}

int param_set(std::string_view key, VoiceRecord& record, int value) {
  const int index = param_lookup(key);
  return index < 0 ? -1 : param_set(param_table[index], record, value);
}

int param_get(const Param& p, const VoiceRecord& record) {
  // The left shift and low8 drop the bits above the field, the right shift those below: for "pms"
  // (one bit above, width 3) a byte 0x5A becomes 0xB4, then 5.
  int stored = low8(record[p.byte] << p.bits_above) >> (byte_bits - p.width);
  switch (p.shown) {
    case Shown::bank: return low8(stored + 1);
    case Shown::level:
      // A level stored beyond the form's scale (it can come from the keyboard
      // or a file) is shown as its quietest end, so that every shown value is
      // one the form can step from.
      return stored > scale_top ? 0 : scale_top - stored;
    case Shown::scale_99: return std::min(stored, scale_top);
    case Shown::stored: break;
  }
  return stored;
}

int param_set(const Param& p, VoiceRecord& record, int value) {
  std::uint8_t stored = low8(value);
  if (p.shown == Shown::bank) stored = low8(value - 1);
  if (p.shown == Shown::level) stored = low8(scale_top - value);
  // The value is kept to the field's width: a neighbouring parameter or a bit
  // no parameter covers is never written.
  const int shift = field_shift(p);
  // Setting "pms" to 3 in 0x5A gives shift 4, mask 0x70 and bits 0x30, so the byte becomes 0x3A.
  const auto mask = static_cast<std::uint8_t>(field_ones(p) << shift);
  const auto bits = static_cast<std::uint8_t>((stored & field_ones(p)) << shift);
  record[p.byte] = static_cast<std::uint8_t>((record[p.byte] & ~mask) | bits);
  // This is the whole byte, neighbouring fields included, not the value as shown.
  return record[p.byte];
}

void decode_bank(int bank) {
  if (!valid_bank(bank)) return;
  auto message = voice_message_of(bank);
  VoiceRecord& record = voice_params[bank];
  // The checksum is not compared, and the record's spare bytes keep their contents.
  keyboard_sysex::join_nibbles(message.subspan(voice_message::nibbles_offset, voice_message::nibble_count),
                               std::span(record).first(voice_message::data_bytes));
}

void decode_all_banks() {
  for (int bank = 0; bank < bank_count; ++bank) decode_bank(bank);
}

void encode_bank(int bank) {
  if (!valid_bank(bank)) return;
  auto message = voice_message_of(bank);
  const VoiceRecord& record = voice_params[bank];
  keyboard_sysex::put_nibbles(std::span(record).first(voice_message::encoded_data_bytes),
                              message.subspan(voice_message::nibbles_offset, 2 * voice_message::encoded_data_bytes));
  // Computed after the nibbles are written, since it covers them as well as those of data bytes
  // 26..32, which stay in the message.
  message[voice_message::checksum_offset] =
      nibble_checksum(message.subspan(voice_message::nibbles_offset, voice_message::nibble_count));
}

void encode_all_banks() {
  for (int bank = 0; bank < bank_count; ++bank) encode_bank(bank);
}

// Looks at the packed records, not at voice_dump, so a newly filled dump counts only once decoded.
bool voice_data_present() {
  for (const VoiceRecord& record : voice_params)
    for (std::uint8_t b : record)
      if (b != 0) return true;
  return false;
}

}  // namespace editor
