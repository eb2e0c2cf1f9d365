#pragma once
// The chord bank record that the keyboard stores in one of its five chord
// sequence banks, the system-exclusive message that carries it, and its paced
// send through the MPU-401.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "chord/chord_file.h"
#include "driver/keyboard_sysex.h"

namespace chord {

constexpr int bank_count = 5;
constexpr std::size_t bank_bytes = 202;
constexpr std::size_t message_bytes = 4 + 2 * bank_bytes + 2;  // 410

namespace sysex {
using namespace keyboard_sysex;
constexpr std::uint8_t chord_bank_type = 0x02;  // the type byte of this message
}  // namespace sysex

// Bytes of the record.
namespace record {
constexpr std::size_t bank = 0;
constexpr std::size_t style = 1;
constexpr std::size_t orchestra = 3;
constexpr std::size_t fixed = 5;
constexpr std::uint8_t fixed_value = 0x0F;
constexpr std::size_t events = 6;  // two bytes each, up to 97 with the end marker
constexpr std::size_t tempo = 201;
}  // namespace record

// The events' bytes.
namespace event {
constexpr std::uint8_t flag = 0x80;        // time byte: not a chord
constexpr std::uint8_t fill = 0xC0;        // content: OR the fill's value
constexpr std::uint8_t orchestra = 0xE0;   // content: OR the orchestra value
constexpr std::uint8_t end_marker = 0xD0;  // content: the form of a "stop" fill
constexpr int root_shift = 4;              // chord content: root note, then type
}  // namespace event

using ChordBank = std::array<std::uint8_t, bank_bytes>;
using ChordMessage = std::array<std::uint8_t, message_bytes>;

// Room for all five banks, indexed by bank number; a run fills and sends one.
extern std::array<ChordBank, bank_count> chord_bank;
extern std::array<ChordMessage, bank_count> chord_message;

// Fills the bank from the kept lines of a checked file (the header first).
// Items the record has no room or no time byte for are not stored, and the
// end marker is always there. Gives the number of items stored.
std::size_t build_chord_bank(int bank_index, const ChordLines& lines, std::optional<int> style_override);

// Fills the message from the bank: nibbles, checksum and frame.
void make_chord_message(int bank_index);

// Sends the 410 bytes, each after a pause; a byte the card does not take is lost.
void send_chord_message(int bank_index);

}  // namespace chord
