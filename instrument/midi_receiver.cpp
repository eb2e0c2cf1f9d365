#include "instrument/midi_receiver.h"

namespace instrument {

void MidiReceiver::begin_sysex() {
  in_sysex_ = true;
  overflow_ = false;
  buffer_[0] = sysex::start;
  length_ = 1;
  running_status_ = 0;
}

MidiReceiver::Event MidiReceiver::feed(std::uint8_t byte) {
  Event event;
  if (byte >= midi::first_realtime) return event;

  if (in_sysex_) {
    if (byte < midi::status_bit) {
      if (length_ < buffer_.size())
        buffer_[length_++] = byte;
      else
        overflow_ = true;
      return event;
    }
    in_sysex_ = false;
    if (byte == sysex::end) {
      if (overflow_ || length_ >= buffer_.size()) return event;
      buffer_[length_++] = byte;
      event.kind = Event::Kind::sysex;
      event.message = std::span<const std::uint8_t>(buffer_.data(), length_);
      return event;
    }
    // Any other status byte cuts the message short; it is dropped and the
    // status byte is taken as the start of what follows.
  }

  if (byte == sysex::start) {
    begin_sysex();
  } else if (byte >= midi::first_system) {
    running_status_ = 0;
  } else if (byte & midi::status_bit) {
    running_status_ = byte;
  } else if ((running_status_ & midi::kind_mask) == midi::program_change) {
    event.kind = Event::Kind::program_change;
    event.channel = running_status_ & midi::channel_mask;
    event.program = byte;
  }
  return event;
}

}  // namespace instrument
