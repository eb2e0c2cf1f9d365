#pragma once
// The paced send of a system-exclusive message the keyboard stores: it writes
// each byte into its memory and must not have them back to back.

#include <cstdint>
#include <span>

// The pause before each byte of a message, as the machine is set (1 ms unless
// the host's user chose another for the keyboard on the cable).
std::uint32_t message_byte_pause_us();
// The pause after a message's last byte before the card may be closed, whose
// reset would drop what it has not sent: 32 byte pauses.
std::uint32_t message_closing_pause_us();

// Sends the message through the card, each byte after the byte pause, counted
// from the message's start so that the host's late wake-ups do not add up. A
// byte the card does not take is lost; nothing is repeated.
void send_paced(std::span<const std::uint8_t> message);
