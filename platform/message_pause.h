#pragma once
// How long the programs pause before each byte of a message the keyboard stores
// (a voice, a chord bank): a keyboard of that age writing into its memory needs
// gaps between the bytes, and may need more than the standard pause or take less.

#include "platform/clock.h"
#include "platform/midi_cable.h"

namespace platform::message_pause {
constexpr Micros standard = 1000;                  // two thirds of it idle on the wire
constexpr Micros shortest = midi_wire::byte_time;  // back to back on the wire
constexpr Micros longest = 10000;
// The pause after a chord bank's last byte, before the card is closed, in byte pauses.
constexpr Micros closing_pauses = 32;
}  // namespace platform::message_pause
