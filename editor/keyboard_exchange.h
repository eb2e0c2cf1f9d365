#pragma once
// The editor's MIDI traffic with the keyboard: a bank's voice goes out and is
// selected there after every change, and the five voices come in from a bulk
// dump that the user starts on the keyboard.

#include <cstdint>
#include <span>

#include "editor/voice_data.h"

namespace editor {

namespace exchange {
constexpr int first_voice_program = 100;  // bank n plays as program 100 + n
constexpr int voice_channel = 0;          // MIDI channel 1
}  // namespace exchange

// Encodes bank n and sends its voice message, then selects it on the keyboard;
// a bank outside 0..4 sends nothing. A bank whose message is not framed F0 ...
// F7 with data bytes below 0x80 is not sent either, and the user is told which.
void send_bank(int bank);
// The banks kept back since the program started (a `kez /t` that kept one
// back has failed).
extern int banks_not_sent;
// The 72 bytes of a voice message, each after the byte pause counted from the
// message's start, so that they never go out back to back.
void send_voice_message(std::span<const std::uint8_t, voice_message::bytes> message);
void program_change(int program, int channel);

// Waits for a bulk dump and keeps its first 360 bytes, from its first 0xF0 on.
// A key on the PC keyboard ends the wait (and is dropped); what arrived so far
// stays, the rest of the buffer as it was. Gives the number of bytes stored.
int receive_voice_dump(std::span<std::uint8_t, voice_dump_bytes> buffer);

// Command 81 and the start-up answer "s": the five voices from the keyboard.
void load_from_synth();

}  // namespace editor
