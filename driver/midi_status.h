#pragma once
// MIDI channel and real-time messages the programs send and listen for.

#include <cstdint>

namespace midi_status {
constexpr std::uint8_t program_change = 0xC0;  // | channel 0..15, then the program number
constexpr std::uint8_t channel_mask = 0x0F;
constexpr std::uint8_t data_mask = 0x7F;  // a data byte has bit 7 clear

// Real-time messages (clock, Active Sensing, System Reset, ...) are one byte
// each and may come anywhere on a cable, even inside a system-exclusive
// message; they carry no data of the message around them.
constexpr std::uint8_t realtime_first = 0xF8;
constexpr bool is_realtime(std::uint8_t b) { return b >= realtime_first; }
}  // namespace midi_status
