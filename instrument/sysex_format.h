#pragma once
// The instrument's system-exclusive messages and where each one lives in its
// memory, which is laid out byte for byte as a full bulk dump: five voice
// messages, the melody message, five chord bank messages, the drummer message.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace instrument {

// The instrument knows the keyboard's messages from their layout alone, not
// from the programs' code, so that it checks what they send.
namespace sysex {
constexpr std::uint8_t start = 0xF0;
constexpr std::uint8_t end = 0xF7;
constexpr std::uint8_t yamaha = 0x43;
constexpr std::uint8_t model = 0x76;

// The fourth header byte says what a message carries.
constexpr std::uint8_t type_voice = 0x01;
constexpr std::uint8_t type_chord_bank = 0x02;
constexpr std::uint8_t type_melody = 0x03;
constexpr std::uint8_t type_drummer = 0x04;

constexpr std::size_t header_bytes = 4;  // F0, maker, model, type
constexpr std::size_t type_offset = 3;
constexpr std::size_t trailer_bytes = 2;  // checksum, F7
constexpr std::size_t nibble_bits = 4;
constexpr std::uint8_t nibble_mask = 0x0F;
constexpr std::uint8_t checksum_mask = 0x7F;

// Each data byte travels as two nibbles, high first.
constexpr std::size_t message_bytes(std::size_t data_bytes) { return header_bytes + 2 * data_bytes + trailer_bytes; }
constexpr std::size_t data_bytes(std::size_t message_bytes) {
  return (message_bytes - header_bytes - trailer_bytes) / 2;
}
}  // namespace sysex

// One section of the memory: `slots` messages of one type, one after another.
// Where there are several, data byte 0 of a message names its slot.
struct Section {
  std::string_view name;
  std::uint8_t type;
  std::size_t offset;
  std::size_t message_bytes;
  std::size_t slots;
  constexpr std::size_t end() const { return offset + message_bytes * slots; }
};

constexpr std::array<Section, 4> sections{{
    {"voices", sysex::type_voice, 0, sysex::message_bytes(33), 5},
    {"melody", sysex::type_melody, 360, sysex::message_bytes(5026), 1},
    {"chords", sysex::type_chord_bank, 10418, sysex::message_bytes(202), 5},
    {"drummer", sysex::type_drummer, 12468, sysex::message_bytes(342), 1},
}};
constexpr Section voice_section = sections[0];
constexpr Section melody_section = sections[1];
constexpr Section chord_section = sections[2];
constexpr Section drummer_section = sections[3];

// The whole memory, as the dump button sends it.
constexpr std::size_t dump_bytes = 13158;
using DumpImage = std::array<std::uint8_t, dump_bytes>;
constexpr std::size_t longest_message = melody_section.message_bytes;

static_assert(voice_section.message_bytes == 72);
static_assert(chord_section.message_bytes == 410);
static_assert(voice_section.end() == melody_section.offset);
static_assert(melody_section.end() == chord_section.offset);
static_assert(chord_section.end() == drummer_section.offset);
static_assert(drummer_section.end() == dump_bytes);

// (-sum of the nibble bytes) & 0x7F.
std::uint8_t checksum(std::span<const std::uint8_t> nibbles);

// Writes a whole message of `type` carrying `data` into `out`, which must hold
// exactly sysex::message_bytes(data.size()) bytes.
void frame_message(std::uint8_t type, std::span<const std::uint8_t> data, std::span<std::uint8_t> out);

// Data byte `index` of a framed message.
std::uint8_t data_byte(std::span<const std::uint8_t> message, std::size_t index);
// The first data.size() data bytes of a framed message, into `data`.
void read_data(std::span<const std::uint8_t> message, std::span<std::uint8_t> data);

// Where a received message belongs in memory (the offset of its slot), or
// nothing when it is not one of ours or is damaged: a wrong header, type, length,
// nibble or checksum, or a slot number out of range.
std::optional<std::size_t> place_message(std::span<const std::uint8_t> message);

// The user voice a received message is for, when it is a sound voice message.
std::optional<std::uint8_t> voice_slot(std::span<const std::uint8_t> message);

}  // namespace instrument
