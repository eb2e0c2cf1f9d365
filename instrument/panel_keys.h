#pragma once
// The instrument's panel on the host's keyboard. These keys are the host's: the
// program never sees them.
//   F12            the dump button
//   F11 digits     a voice button: up to three digits, ended by Enter or by the
//                  third digit; a number above 127 presses nothing
//   F11 - / F11 +  the buttons the editor takes as a step down / up (44, 66)
//   Esc            cancels an entry; other keys inside an entry are dropped
// Keys outside an entry pass on to the program.

#include "instrument/virtual_instrument.h"
#include "platform/machine.h"

namespace instrument {

namespace panel {
constexpr std::uint8_t step_down_program = 44;
constexpr std::uint8_t step_up_program = 66;
constexpr int entry_digits = 3;
constexpr unsigned highest_program = 127;
}  // namespace panel

// For machine.add_key_filter(); the instrument must outlive the machine's use of it.
platform::Machine::KeyFilter panel_key_filter(VirtualInstrument& instrument);

}  // namespace instrument
