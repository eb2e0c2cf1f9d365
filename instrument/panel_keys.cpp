/*
 * Turns host key presses into actions on the instrument, answering true for a key it uses up and
 * false for one left to the program. The tests run in a fixed order: function keys, Ctrl-C, an
 * open entry, then the piano, so an entry takes digits and letters even while the piano is on. The
 * entry's state lives in the filter, while the piano switch is shared and may change between two
 * keys.
 */
#include "instrument/panel_keys.h"

#include <utility>

#include "platform/keys.h"

namespace instrument {

namespace {

// The state of one voice-button entry, between F11 and its last key.
class PanelKeys {
 public:
  PanelKeys(VirtualInstrument& instrument, std::shared_ptr<PianoSwitch> piano)
      : instrument_(&instrument), piano_(std::move(piano)) {}

  bool operator()(platform::Key key) {
    if (key.extended() && key.scan == panel::dump_button_scan) {
      instrument_->press_dump_button();
      return true;
    }
    // F11 inside an open entry starts it again with no digits.
    if (key.extended() && key.scan == platform::scan::f11) {
      open_entry();
      return true;
    }
    if (key.extended() && key.scan == platform::scan::f9) {
      instrument_->voice().toggle_audition();
      return true;
    }
    if (key.extended() && key.scan == platform::scan::f10) {
      piano_->on = !piano_->on;
      return true;
    }
    // The break key is the way out of the program, whatever the panel is doing:
    // it cancels an entry and passes the piano by.
    if (!key.extended() && key.code == platform::ascii::ctrl_c) {
      open_ = false;
      return false;
    }
    if (open_) {
      if (!key.extended()) take(key.code);
      return true;
    }
    if (!piano_->on) return false;
    if (!key.extended()) play(key.code);
    return true;
  }

 private:
  void play(std::uint8_t c) {
    // Caps Lock or Shift must not silence the letters.
    if (c >= 'A' && c <= 'Z') c = static_cast<std::uint8_t>(c - 'A' + 'a');
    // A comma is at place 12 of the lower row, so it plays 48 + 12 = 60, the same key as Q.
    for (auto [row, first] :
         {std::pair{panel::lower_row, panel::lower_row_key}, std::pair{panel::upper_row, panel::upper_row_key}}) {
      const std::size_t at = row.find(static_cast<char>(c));
      if (at != std::string_view::npos) {
        instrument_->voice().play_key(static_cast<std::uint8_t>(first + at));
        return;
      }
    }
  }

  void open_entry() {
    open_ = true;
    digits_ = 0;
    value_ = 0;
  }

  void take(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
      // At most three digits are taken, so the value stays within 999.
      value_ = value_ * 10 + static_cast<unsigned>(c - '0');
      if (++digits_ == panel::entry_digits) finish();
    } else if (c == platform::ascii::enter) {
      if (digits_ > 0) finish();
      else open_ = false;
    } else if (c == platform::ascii::esc) {
      open_ = false;
    } else if (digits_ == 0 && c == '-') {
      // After a digit, minus and plus are dropped and the entry stays open.
      press(panel::step_down_program);
    } else if (digits_ == 0 && c == '+') {
      press(panel::step_up_program);
    }
  }

  void finish() {
    if (value_ <= panel::highest_program) press(static_cast<std::uint8_t>(value_));
    else open_ = false;
  }

  void press(std::uint8_t program) {
    open_ = false;
    instrument_->press_voice_button(program);
  }

  VirtualInstrument* instrument_;
  bool open_ = false;
  // Must not be null. Copies of the filter share this switch, but each has its own entry.
  std::shared_ptr<PianoSwitch> piano_;
  int digits_ = 0;
  unsigned value_ = 0;
};

}  // namespace

platform::Machine::KeyFilter panel_key_filter(VirtualInstrument& instrument) {
  return PanelKeys(instrument, std::make_shared<PianoSwitch>());
}

platform::Machine::KeyFilter panel_key_filter(VirtualInstrument& instrument, std::shared_ptr<PianoSwitch> piano) {
  return PanelKeys(instrument, std::move(piano));
}

}  // namespace instrument
