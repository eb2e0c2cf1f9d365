#pragma once
// What the card's MIDI OUT and MIDI IN are plugged into: the built-in virtual
// instrument, a host raw MIDI device, or nothing. A peer sees only the bytes on
// the cable.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "platform/device.h"

namespace platform {

namespace midi_wire {
// 31250 baud, ten bits a byte: 320 microseconds for each byte on the cable.
constexpr Micros byte_time = 320;
// A peer that streams bytes to the card wakes the machine once for as many as
// this, not for each: about 10 ms of the wire, a hundred wake-ups a second.
constexpr std::size_t batch_bytes = 32;
constexpr Micros batch_time = batch_bytes * byte_time;
}  // namespace midi_wire

class MidiPeer : public Device {
 public:
  // A byte from the card's MIDI OUT, arriving at `at` (the end of its time on the wire).
  virtual void receive(std::uint8_t byte, Micros at) = 0;
  // The next byte the peer has sent to the card's MIDI IN by `now`, if any.
  virtual std::optional<std::uint8_t> poll_byte(Micros now) = 0;
  // The program is ending: push out whatever is still buffered.
  virtual void flush() {}
  // The far end went away (a host device unplugged): nothing more comes or goes.
  virtual bool gone() const { return false; }
};

}  // namespace platform
