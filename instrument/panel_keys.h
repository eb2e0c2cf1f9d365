#pragma once
// The instrument's panel on the host's keyboard. These keys are the host's: the
// program never sees them.
//   F12            the dump button
//   F11 digits     a voice button: up to three digits, ended by Enter or by the
//                  third digit; a number above 127 presses nothing
//   F11 - / F11 +  the buttons the editor takes as a step down / up (44, 66)
//   Esc            cancels an entry; other keys inside an entry are dropped
//   F9             the audition after an edit, off and on again
//   F10            the computer's keys become a piano keyboard until F10 again:
//                  two rows as trackers lay them out, Z S X D C ... from C3 and
//                  Q 2 W 3 E ... from C4; every other key is dropped meanwhile,
//                  and the panel's function keys still work
// Keys outside an entry and outside the piano pass on to the program, and so
// does Ctrl-C always (it ends an entry), so that the program can be left.

#include <memory>
#include <string_view>

#include "instrument/virtual_instrument.h"
#include "platform/keys.h"
#include "platform/machine.h"

namespace instrument {

namespace panel {
constexpr std::uint8_t step_down_program = 44;
constexpr std::uint8_t step_up_program = 66;
constexpr int entry_digits = 3;
constexpr unsigned highest_program = 127;
// The piano's rows: each character's place in its row is its semitone above
// the row's first key.
constexpr std::string_view lower_row = "zsxdcvgbhnjm,l.;/";
constexpr std::string_view upper_row = "q2w3er5t6y7ui9o0p[=]";
constexpr std::uint8_t lower_row_key = 48;  // C3
constexpr std::uint8_t upper_row_key = 60;  // C4, middle C
// The dump button's key, as the host's user knows it.
constexpr std::uint8_t dump_button_scan = platform::scan::f12;
constexpr std::string_view dump_button_name = "F12";
}  // namespace panel

// Whether F10 has made the keys a piano, shared by the filter and the host that
// shows it and ends it before the program asks a question.
struct PianoSwitch {
  bool on = false;
};

// For machine.add_key_filter(); the instrument must outlive the machine's use of it.
platform::Machine::KeyFilter panel_key_filter(VirtualInstrument& instrument);
platform::Machine::KeyFilter panel_key_filter(VirtualInstrument& instrument, std::shared_ptr<PianoSwitch> piano);

}  // namespace instrument
