/*
 * Assembles a MIDI byte stream into events, one byte per call, with at most one event from each.
 * Between calls it remembers the running status, a first data byte waiting for its partner, and
 * the sysex collected so far. Bytes must arrive in stream order.
 */
#include "instrument/midi_receiver.h"

namespace instrument {

void MidiReceiver::begin_sysex() {
  in_sysex_ = true;
  overflow_ = false;
  buffer_[0] = sysex::start;
  length_ = 1;
  running_status_ = 0;
  first_data_.reset();
}

MidiReceiver::Event MidiReceiver::channel_message(std::uint8_t byte) {
  Event event;
  const std::uint8_t kind = running_status_ & midi::kind_mask;
  event.channel = running_status_ & midi::channel_mask;
  if (kind == midi::program_change) {
    event.kind = Event::Kind::program_change;
    event.program = byte;
    return event;
  }
  if (kind == midi::channel_pressure) return event;  // one data byte, nothing to do
  // The status stays in force after a complete pair, so 90 3C 64 3E 64 gives two note-ons.
  if (!first_data_) {
    first_data_ = byte;
    return event;
  }
  const std::uint8_t first = *first_data_;
  first_data_.reset();
  if (kind == midi::note_on || kind == midi::note_off) {
    // A note-on with velocity 0 counts as a note-off, as MIDI defines it.
    event.kind = kind == midi::note_on && byte != 0 ? Event::Kind::note_on : Event::Kind::note_off;
    event.key = first;
    event.velocity = byte;
  } else if (kind == midi::control_change) {
    event.kind = Event::Kind::control_change;
    event.controller = first;
    event.value = byte;
  }
  return event;
}

MidiReceiver::Event MidiReceiver::feed(std::uint8_t byte) {
  Event event;
  // Real-time bytes may fall inside any message, so they return before touching state.
  if (byte >= midi::first_realtime) return event;

  if (in_sysex_) {
    if (byte < midi::status_bit) {
      if (length_ < buffer_.size()) buffer_[length_++] = byte;
      else overflow_ = true;
      return event;
    }
    in_sysex_ = false;
    if (byte == sysex::end) {
      // The end byte needs a free place too: a message that has already filled the buffer is
      // dropped whole.
      if (overflow_ || length_ >= buffer_.size()) return event;
      buffer_[length_++] = byte;
      event.kind = Event::Kind::sysex;
      // The span points into the receiver's own buffer, so it must be used or copied before the
      // next sysex overwrites it.
      event.message = std::span<const std::uint8_t>(buffer_.data(), length_);
      return event;
    }
    // Any other status byte cuts the message short; it is dropped and the
    // status byte is taken as the start of what follows.
  }

  if (byte == sysex::start) {
    begin_sysex();
  } else if (byte >= midi::first_system) {
    // With no running status, the data bytes of a system message are skipped below.
    running_status_ = 0;
    first_data_.reset();
  } else if (byte & midi::status_bit) {
    running_status_ = byte;
    first_data_.reset();
  } else if (running_status_ != 0) {
    event = channel_message(byte);
  }
  return event;
}

}  // namespace instrument
