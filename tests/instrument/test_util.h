#pragma once
// Small helpers the instrument tests share: messages of the instrument's own
// format, bytes sent on the cable at the wire rate, what comes back, and a tap
// on the cable.

#include <cstdint>
#include <vector>

#include "instrument/sysex_format.h"
#include "instrument/virtual_instrument.h"
#include "platform/midi_cable.h"

namespace instrument_test {

using Bytes = std::vector<std::uint8_t>;
using instrument::Section;

// A framed message for `section` whose data bytes are `fill` + their index,
// with data byte 0 set to `slot`.
inline Bytes message(const Section& section, std::uint8_t slot, std::uint8_t fill = 0x21) {
  Bytes data(instrument::sysex::data_bytes(section.message_bytes));
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(fill + i);
  data[0] = slot;
  Bytes out(section.message_bytes);
  instrument::frame_message(section.type, data, out);
  return out;
}

// Where slot `slot` of `section` lies in the memory.
inline Bytes slot_bytes(const instrument::DumpImage& memory, const Section& section, std::size_t slot) {
  auto first = memory.begin() + static_cast<std::ptrdiff_t>(section.offset + slot * section.message_bytes);
  return Bytes(first, first + static_cast<std::ptrdiff_t>(section.message_bytes));
}

// Sends bytes one after another at the wire rate; gives the time after the last.
inline platform::Micros send(instrument::VirtualInstrument& inst, const Bytes& bytes, platform::Micros at = 0) {
  for (std::uint8_t b : bytes) {
    at += platform::midi_wire::byte_time;
    inst.receive(b, at);
  }
  return at;
}

struct Timed {
  std::uint8_t byte;
  platform::Micros at;
};

// Polls the instrument every `step` microseconds from `from` until it has been
// silent for `quiet`; gives each byte with the time it was first available.
inline std::vector<Timed> drain(instrument::VirtualInstrument& inst, platform::Micros from, platform::Micros step = 40,
                                platform::Micros quiet = 10'000) {
  std::vector<Timed> out;
  platform::Micros last = from;
  for (platform::Micros t = from; t - last <= quiet; t += step) {
    inst.catch_up(t);
    while (std::optional<std::uint8_t> b = inst.poll_byte(t)) {
      out.push_back({*b, t});
      last = t;
    }
  }
  return out;
}

// The cable in front of the instrument, noting when each byte from the card
// reaches it.
class Tap final : public platform::MidiPeer {
 public:
  explicit Tap(instrument::VirtualInstrument& inst) : inst_(inst) {}
  void receive(std::uint8_t b, platform::Micros at) override {
    arrivals.push_back(at);
    inst_.receive(b, at);
  }
  std::optional<std::uint8_t> poll_byte(platform::Micros now) override { return inst_.poll_byte(now); }
  void catch_up(platform::Micros now) override { inst_.catch_up(now); }
  platform::Micros next_event() const override { return inst_.next_event(); }
  std::vector<platform::Micros> arrivals;

 private:
  instrument::VirtualInstrument& inst_;
};

inline Bytes bytes_of(const std::vector<Timed>& timed) {
  Bytes out;
  for (const Timed& t : timed) out.push_back(t.byte);
  return out;
}

}  // namespace instrument_test
