#pragma once
// MIDI channel messages the programs send and listen for.

#include <cstdint>

namespace midi_status {
constexpr std::uint8_t program_change = 0xC0;  // | channel 0..15, then the program number
constexpr std::uint8_t channel_mask = 0x0F;
constexpr std::uint8_t data_mask = 0x7F;       // a data byte has bit 7 clear
}  // namespace midi_status
