#include "instrument/panel_keys.h"

#include "platform/keys.h"

namespace instrument {

namespace {

// The state of one voice-button entry, between F11 and its last key.
class PanelKeys {
 public:
  explicit PanelKeys(VirtualInstrument& instrument) : instrument_(&instrument) {}

  bool operator()(platform::Key key) {
    if (key.extended() && key.scan == platform::scan::f12) {
      instrument_->press_dump_button();
      return true;
    }
    if (key.extended() && key.scan == platform::scan::f11) {
      open_entry();
      return true;
    }
    if (!open_) return false;
    if (!key.extended()) take(key.code);
    return true;
  }

 private:
  void open_entry() {
    open_ = true;
    digits_ = 0;
    value_ = 0;
  }

  void take(std::uint8_t c) {
    if (c >= '0' && c <= '9') {
      value_ = value_ * 10 + static_cast<unsigned>(c - '0');
      if (++digits_ == panel::entry_digits) finish();
    } else if (c == platform::ascii::enter) {
      if (digits_ > 0)
        finish();
      else
        open_ = false;
    } else if (c == platform::ascii::esc) {
      open_ = false;
    } else if (digits_ == 0 && c == '-') {
      press(panel::step_down_program);
    } else if (digits_ == 0 && c == '+') {
      press(panel::step_up_program);
    }
  }

  void finish() {
    if (value_ <= panel::highest_program)
      press(static_cast<std::uint8_t>(value_));
    else
      open_ = false;
  }

  void press(std::uint8_t program) {
    open_ = false;
    instrument_->press_voice_button(program);
  }

  VirtualInstrument* instrument_;
  bool open_ = false;
  int digits_ = 0;
  unsigned value_ = 0;
};

}  // namespace

platform::Machine::KeyFilter panel_key_filter(VirtualInstrument& instrument) { return PanelKeys(instrument); }

}  // namespace instrument
