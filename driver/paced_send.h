#pragma once
// The paced send of a system-exclusive message: the keyboard stores what it
// receives and must not have the bytes back to back.

#include <cstdint>
#include <span>

// The pause before each byte of a message.
std::uint32_t message_byte_pause_us();

// Sends the message through the card, each byte after the byte pause, counted
// from the message's start so that the host's late wake-ups do not add up. A
// byte the card does not take is lost; nothing is repeated.
void send_paced(std::span<const std::uint8_t> message);
