// What the instrument takes from the cable and what its panel sends back.

#include "instrument/virtual_instrument.h"

#include <gtest/gtest.h>

#include "test_util.h"

namespace {

using namespace instrument;
using namespace instrument_test;
using platform::midi_wire::byte_time;

// Joins framed messages and loose bytes into one stream, so a test can send them back to back with
// no pause on the wire.
Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The memory holds messages with their framing, so a slot is compared with the complete message
// that was sent.
TEST(Receiving, VoiceAndChordMessagesGoToTheSlotTheyName) {
  VirtualInstrument inst;
  const DumpImage before = inst.memory();
  const Bytes voice = message(voice_section, 3, 0x40);
  const Bytes chords = message(chord_section, 4, 0x55);
  send(inst, concat({voice, chords}));

  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 3), voice);
  EXPECT_EQ(slot_bytes(inst.memory(), chord_section, 4), chords);
  // Nothing else moved.
  DumpImage expected = before;
  // Literal offsets check the layout apart from slot_bytes: the voice section begins the memory
  // with 72 bytes a slot, so slot 3 starts at byte 216. Chord slots take 410 bytes, so slot 4
  // starts 1640 bytes into its section.
  std::copy(voice.begin(), voice.end(), expected.begin() + 3 * 72);
  std::copy(chords.begin(), chords.end(), expected.begin() + chord_section.offset + 4 * 410);
  EXPECT_EQ(inst.memory(), expected);
}

// Each case gets a fresh instrument, which must leave its memory alone after the damaged stream
// and then store a good message. That second step shows the receiver finds its way back into step.
TEST(Receiving, DamagedMessagesAreIgnoredAndTheNextGoodOneIsStored) {
  const Bytes good = message(voice_section, 1, 0x30);
  // The damaged messages name the same slot as the good one but have another fill, so storing one
  // by mistake would change the memory.
  Bytes bad_sum = message(voice_section, 1, 0x70);
  // Byte 70 is the one before the closing F7. Flipping its lowest bit keeps it below 0x80, so it
  // still passes as data and only the sum is wrong.
  bad_sum[70] ^= 0x01;
  Bytes cut = message(voice_section, 1, 0x70);
  cut.resize(40);
  struct Case {
    const char* what;
    Bytes stream;
  };
  const Case cases[] = {
      {"wrong checksum", bad_sum},
      {"slot out of range", message(voice_section, 7)},
      {"cut short by F7", concat({cut, Bytes{0xF7}})},
      {"cut short by a note on", concat({cut, Bytes{0x90, 0x3C, 0x40}})},
      {"cut short by a new message", cut},
      {"longer than any message", concat({Bytes{0xF0, 0x43, 0x76, 0x03}, Bytes(11000, 0x01), Bytes{0xF7}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    VirtualInstrument inst;
    const DumpImage before = inst.memory();
    platform::Micros t = send(inst, c.stream);
    EXPECT_EQ(inst.memory(), before);
    // Starting at t keeps time running forward. It also completes the bare cut case, whose 40
    // bytes have no end of their own: the F0 of the good message is what cuts them short.
    send(inst, good, t);
    EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 1), good);
  }
}

TEST(Receiving, RealTimeBytesInsideAMessageAreSkipped) {
  VirtualInstrument inst;
  const Bytes voice = message(voice_section, 0, 0x12);
  Bytes stream;
  // Both kinds of byte go in right after F0, where i is 0. The clock then follows every ninth byte
  // and active sensing every thirteenth, so they fall in the header and the data alike.
  for (std::size_t i = 0; i < voice.size(); ++i) {
    stream.push_back(voice[i]);
    if (i % 9 == 0) stream.push_back(0xF8);   // clock
    if (i % 13 == 0) stream.push_back(0xFE);  // active sensing
  }
  send(inst, stream);
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 0), voice);
}

TEST(Receiving, AFullDumpUpdatesEverySection) {
  Bytes dump;
  // The dump is built section by section and slot by slot, because the final comparison expects
  // the memory in exactly this order. The fill differs by slot (0x11, 0x22 and so on), so swapped
  // slots would show.
  for (const Section& s : sections)
    for (std::size_t n = 0; n < s.slots; ++n) {
      Bytes m = message(s, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(0x11 * (n + 1)));
      dump.insert(dump.end(), m.begin(), m.end());
    }
  ASSERT_EQ(dump.size(), dump_bytes);

  VirtualInstrument inst;
  send(inst, dump);
  EXPECT_EQ(Bytes(inst.memory().begin(), inst.memory().end()), dump);
}

TEST(Receiving, ProgramChangesSelectTheVoice) {
  struct Case {
    const char* what;
    Bytes stream;
    // The channel counts from 0, as in the low half of the status byte: 0xCF gives 15. Empty means
    // that no program was ever selected.
    std::optional<ProgramSelection> expected;
  };
  const Case cases[] = {
      {"the editor's selection after a voice", {0xC0, 102}, ProgramSelection{0, 102}},
      {"channel 16", {0xCF, 0x05}, ProgramSelection{15, 5}},
      {"real-time byte between status and program", {0xC3, 0xF8, 0x07}, ProgramSelection{3, 7}},
      {"running status", {0xC0, 0x05, 0x06}, ProgramSelection{0, 6}},
      {"note data is no program", {0x90, 0x3C, 0x40, 0x3C, 0x00}, std::nullopt},
      {"a note on ends the running status", {0xC0, 0x05, 0x90, 0x3C, 0x40}, ProgramSelection{0, 5}},
      {"a message ends the running status", {0xC0, 0x05, 0xF0, 0x43, 0xF7, 0x09}, ProgramSelection{0, 5}},
      {"status without its program", {0xC0}, std::nullopt},
  };
  for (const Case& c : cases) {
    VirtualInstrument inst;
    send(inst, c.stream);
    EXPECT_EQ(inst.selected(), c.expected) << c.what;
  }
}

TEST(DumpButton, SendsTheWholeMemoryByteExactAtTheWireRate) {
  VirtualInstrument inst;
  send(inst, message(voice_section, 2, 0x66));  // memory that is not the initial one
  const DumpImage memory = inst.memory();
  const platform::Micros pressed = 1'000'000;
  // Sets the instrument's clock before the press, so that the first byte is through one byte time
  // after it.
  inst.catch_up(pressed);
  inst.press_dump_button();
  EXPECT_TRUE(inst.dump_in_progress());

  std::vector<Timed> out = drain(inst, pressed);
  ASSERT_EQ(out.size(), dump_bytes);
  EXPECT_EQ(bytes_of(out), Bytes(memory.begin(), memory.end()));
  // Exact equality works because drain looks every 40 microseconds and a MIDI byte takes 320, so
  // each byte ends on a look.
  for (std::size_t k = 0; k < out.size(); ++k) ASSERT_EQ(out[k].at, pressed + (k + 1) * byte_time) << "byte " << k;
  EXPECT_FALSE(inst.dump_in_progress());
  EXPECT_EQ(inst.next_event(), platform::never);
}

// A look at the cable gives the bytes that have had their time on the wire and
// no more; the instrument asks to be looked at once a batch is through, or a
// short message is.
TEST(DumpButton, ALateLookAtTheCableGivesOnlyTheBytesThatHadTime) {
  constexpr platform::Micros batch = platform::midi_wire::batch_bytes;
  VirtualInstrument inst;
  inst.catch_up(500);
  inst.press_dump_button();
  inst.catch_up(1000);  // the line starts here
  // The wait counts from the look at 1000, not from the press at 500.
  EXPECT_EQ(inst.next_event(), 1000 + batch * byte_time);
  int got = 0;
  while (inst.poll_byte(1000 + 10 * byte_time)) ++got;
  EXPECT_EQ(got, 10);
  // Ten bytes are taken, so the next batch is counted from the eleventh.
  EXPECT_EQ(inst.next_event(), 1000 + (10 + batch) * byte_time);

  VirtualInstrument buttons;
  buttons.catch_up(1000);
  buttons.press_voice_button(5);
  buttons.catch_up(1000);
  EXPECT_EQ(buttons.next_event(), 1000 + 2 * byte_time) << "a program change: when its two bytes are through";
}

TEST(DumpButton, ASecondPressDuringADumpIsIgnored) {
  VirtualInstrument inst;
  inst.press_dump_button();
  const platform::Micros midway = 100 * byte_time;
  std::size_t first = 0;
  for (platform::Micros t = byte_time; t <= midway; t += byte_time)
    while (inst.poll_byte(t)) ++first;
  ASSERT_GT(first, 0u);
  inst.press_dump_button();
  std::vector<Timed> rest = drain(inst, midway);
  // A second dump, queued or restarted, would push the total over dump_bytes.
  EXPECT_EQ(first + rest.size(), dump_bytes);

  // Once it is through, the button works again (drain looked on for a while
  // after the last byte).
  inst.press_dump_button();
  // The 20 ms lie beyond the 10 ms of silence drain waits out, so time does not step back.
  EXPECT_EQ(drain(inst, rest.back().at + 20'000).size(), dump_bytes);
}

TEST(DumpButton, SendsTheMemoryAsItWasWhenPressed) {
  VirtualInstrument inst;
  const DumpImage at_press = inst.memory();
  inst.press_dump_button();
  // If the dump were read from live memory, voice slot 4 would go out with the new bytes.
  send(inst, message(voice_section, 4, 0x77), 0);  // arrives while the dump goes out
  EXPECT_EQ(bytes_of(drain(inst, 0)), Bytes(at_press.begin(), at_press.end()));
}

TEST(VoiceButton, SendsAProgramChangeOnChannel16AndSelectsIt) {
  VirtualInstrument inst;
  inst.press_voice_button(5);
  inst.press_voice_button(127);
  inst.press_voice_button(128);  // no such program
  std::vector<Timed> out = drain(inst, 0);
  EXPECT_EQ(bytes_of(out), (Bytes{0xCF, 0x05, 0xCF, 0x7F}));
  // The second program change follows the first without a gap, and repeats its status byte.
  for (std::size_t k = 0; k < out.size(); ++k) EXPECT_EQ(out[k].at, (k + 1) * byte_time);
  EXPECT_EQ(inst.selected(), (ProgramSelection{15, 127}));
}

TEST(VoiceButton, QueuesBehindADumpInsteadOfBreakingIntoIt) {
  VirtualInstrument inst;
  inst.press_dump_button();
  inst.press_voice_button(9);
  Bytes out = bytes_of(drain(inst, 0));
  ASSERT_EQ(out.size(), dump_bytes + 2);
  EXPECT_EQ(out[dump_bytes - 1], 0xF7);
  EXPECT_EQ(out[dump_bytes], 0xCF);
  EXPECT_EQ(out[dump_bytes + 1], 0x09);
}

TEST(DumpButton, WhatOneInstrumentDumpsAnotherTakesWhole) {
  VirtualInstrument a, b;
  Bytes changes = concat({message(voice_section, 0, 0x01), message(melody_section, 0, 0x02),
                          message(chord_section, 3, 0x03), message(drummer_section, 0, 0x04)});
  const platform::Micros t = send(a, changes);
  a.press_dump_button();
  for (const Timed& out : drain(a, t)) b.receive(out.byte, out.at);
  EXPECT_EQ(b.memory(), a.memory());
  // Guards against an empty success: two untouched instruments would also have equal memories.
  EXPECT_NE(b.memory(), initial_memory());
}

}  // namespace
