#pragma once
// One key for the line editor. With panel buttons on, a voice-number button
// pressed on the keyboard (a program change on MIDI channel 16) counts too: it
// becomes the text of the running edit, as if typed, followed by Enter.

#include <cstdint>

#include "driver/midi_status.h"

namespace editor {

// 0 at program start; the command line's panel-button option sets it.
extern std::int16_t panel_buttons;

namespace panel {
constexpr std::uint8_t panel_channel = 15;  // MIDI channel 16
constexpr std::uint8_t program_change_ch16 = midi_status::program_change | panel_channel;
constexpr std::uint32_t wait_ticks = 18;  // about a second for the program number
constexpr int minus_program = 44;         // the button that steps down
constexpr int plus_program = 66;          // the button that steps up
constexpr unsigned click_hz = 3000;
constexpr unsigned click_ms = 2;
}  // namespace panel

// The key code, or the scan code of an extended key (`extended` set); 13 after
// a panel-button entry. Ctrl-C is never given: it asks whether to end the
// program (ask_on_break), and the wait goes on after a no.
int read_key(bool& extended);

}  // namespace editor
