// The virtual keyboard's MIDI input on any byte stream, fed to the receiver and
// to a whole instrument. A message the receiver hands on is framed F0 .. F7
// with data bytes between and fits the longest message; a program change is a
// channel and a program number; and the instrument's memory stays a full dump
// of well-formed messages, each in its own slot.

#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "instrument/midi_receiver.h"
#include "instrument/sysex_format.h"
#include "instrument/virtual_instrument.h"

namespace {

using namespace instrument;

void check_event(const MidiReceiver::Event& e, std::uint8_t byte) {
  using Kind = MidiReceiver::Event::Kind;
  if (e.kind == Kind::sysex) {
    const auto m = e.message;
    FUZZ_CHECK(byte == sysex::end, "a message ends with the byte that ends it");
    FUZZ_CHECK(m.size() >= 2 && m.size() <= longest_message, "a message fits the longest one");
    FUZZ_CHECK(m.front() == sysex::start && m.back() == sysex::end, "a message is framed F0 .. F7");
    FUZZ_CHECK(std::all_of(m.begin() + 1, m.end() - 1, [](std::uint8_t b) { return b < midi::status_bit; }),
               "a message holds only data bytes inside its frame");
  } else if (e.kind == Kind::program_change) {
    FUZZ_CHECK(byte == e.program && e.program < midi::status_bit && e.channel <= midi::channel_mask,
               "a program change is a data byte on a channel");
  }
}

// Every slot of every section holds a message that belongs there. Only the
// slots that differ from `known_good` are looked at.
void check_memory(const DumpImage& memory, const DumpImage* known_good) {
  for (const Section& s : sections) {
    for (std::size_t slot = 0; slot < s.slots; ++slot) {
      const std::size_t at = s.offset + slot * s.message_bytes;
      const auto message = std::span<const std::uint8_t>(memory).subspan(at, s.message_bytes);
      if (known_good && std::equal(message.begin(), message.end(), known_good->begin() + at)) continue;
      FUZZ_CHECK(place_message(message) == at, "memory stays a dump of well-formed messages in their slots");
    }
  }
}

const DumpImage& checked_initial_memory() {
  static const DumpImage memory = [] {
    DumpImage m = initial_memory();
    check_memory(m, nullptr);  // the premise: the memory starts well-formed
    return m;
  }();
  return memory;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MidiReceiver receiver;
  VirtualInstrument keyboard;
  const DumpImage& initial = checked_initial_memory();
  for (std::size_t i = 0; i < size; ++i) {
    check_event(receiver.feed(data[i]), data[i]);
    keyboard.receive(data[i], static_cast<platform::Micros>(i) * platform::midi_wire::byte_time);
  }
  check_memory(keyboard.memory(), &initial);
  if (auto p = keyboard.selected()) FUZZ_CHECK(p->program < midi::status_bit, "the chosen voice is a program number");
  return 0;
}
