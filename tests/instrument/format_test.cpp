// The instrument's messages: the checksum rule, framing, what is accepted into
// which slot, and the initial memory.

#include <gtest/gtest.h>

#include <numeric>

#include "instrument/sysex_format.h"
#include "instrument/virtual_instrument.h"
#include "test_util.h"

namespace {

using namespace instrument;
using instrument_test::Bytes;
using instrument_test::message;

// An independent reading of a message's frame: header, nibbles, checksum, end.
void expect_framed(std::span<const std::uint8_t> m, std::uint8_t type, const std::string& where) {
  SCOPED_TRACE(where);
  // Six bytes are the four of the header, the checksum and F7 with no data between them. In a
  // shorter message the positions used below would not hold, so the helper returns here, while the
  // calling test goes on.
  ASSERT_GE(m.size(), 6u);
  EXPECT_EQ(m[0], 0xF0);
  EXPECT_EQ(m[1], 0x43);
  EXPECT_EQ(m[2], 0x76);
  EXPECT_EQ(m[3], type);
  EXPECT_EQ(m.back(), 0xF7);
  unsigned sum = 0;
  for (std::size_t i = 4; i < m.size() - 2; ++i) {
    EXPECT_LE(m[i], 0x0F) << "nibble at " << i;
    sum += m[i];
  }
  // The outer remainder matters when the sum is a multiple of 128: 128 - 0 would give 128, which
  // does not fit in seven bits, and becomes 0.
  EXPECT_EQ(m[m.size() - 2], (128 - sum % 128) % 128) << "checksum";
}

TEST(Checksum, TwosComplementOfTheNibbleSumInSevenBits) {
  struct Case {
    unsigned sum;
    std::uint8_t expected;
  };
  // 300 is 44 more than 256, and 128 - 44 is 84, or 0x54. The sums 0 and 128 both give 0.
  for (Case c : {Case{300, 0x54}, Case{0, 0x00}, Case{128, 0x00}, Case{1, 0x7F}, Case{435, 0x4D}}) {
    // Spread the sum over nibbles of at most 15.
    Bytes nibbles(c.sum / 15, 15);
    nibbles.push_back(static_cast<std::uint8_t>(c.sum % 15));
    EXPECT_EQ(checksum(nibbles), c.expected) << "sum " << c.sum;
  }
}

TEST(Framing, ChordBankOfTheHelpExampleGivesItsKnownMessage) {
  // The bank the chord compiler builds from its help text's example file.
  Bytes record(202, 0);
  const Bytes head{0x00, 0x31, 0x00, 0x0D, 0x00, 0x0F};
  std::copy(head.begin(), head.end(), record.begin());
  const Bytes events{0x08, 0x50, 0x08, 0xA9, 0x02, 0x99, 0x08, 0x72, 0x10, 0x02, 0x10, 0x50, 0x02, 0x59, 0x08,
                     0x02, 0x88, 0xC1, 0x88, 0xC2, 0x08, 0x50, 0x08, 0xA9, 0x02, 0x99, 0x08, 0x72, 0x10, 0x02,
                     0x10, 0x50, 0x02, 0x59, 0x08, 0x02, 0x88, 0xC1, 0x88, 0xE1, 0x80, 0xC8, 0x90, 0xD0};
  std::copy(events.begin(), events.end(), record.begin() + 6);
  record[201] = 0xA0;
  Bytes m(410);
  // The 202 record bytes travel as 404 nibbles, high one first; the header, the checksum and F7
  // bring that to 410.
  frame_message(sysex::type_chord_bank, record, m);
  const Bytes start{0xF0, 0x43, 0x76, 0x02, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00,
                    0x00, 0x0D, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x08, 0x05, 0x00};
  EXPECT_TRUE(std::equal(start.begin(), start.end(), m.begin()));
  // Only the first 20 bytes are compared one by one; the checksum stands in for the rest. The
  // record's nibbles add up to 435, the last case of the checksum test, hence 0x4D.
  EXPECT_EQ(m[408], 0x4D);
  EXPECT_EQ(m[409], 0xF7);
  EXPECT_EQ(place_message(m), chord_section.offset);
}

TEST(Placement, EachSectionsMessageGoesToItsSlot) {
  for (const Section& s : sections) {
    for (std::size_t slot = 0; slot < s.slots; ++slot) {
      EXPECT_EQ(place_message(message(s, static_cast<std::uint8_t>(slot))), s.offset + slot * s.message_bytes)
          << s.name << " slot " << slot;
    }
  }
  // Melody and drummer have one place whatever their first data byte says.
  EXPECT_EQ(place_message(message(melody_section, 9)), melody_section.offset);
  EXPECT_EQ(place_message(message(drummer_section, 200)), drummer_section.offset);
}

TEST(Placement, DamagedOrForeignMessagesHaveNoPlace) {
  // The nibbles start at byte 4 and fill all but six bytes of the message. Renewing the checksum
  // after a change leaves the intended damage as the reason for the refusal; otherwise a case
  // could pass on its stale checksum alone.
  auto refresh_checksum = [](Bytes& m) { m[m.size() - 2] = checksum(std::span(m).subspan(4, m.size() - 6)); };
  struct Case {
    const char* what;
    Bytes m;
  };
  std::vector<Case> cases;
  auto voice = [] { return message(voice_section, 2); };
  {
    Bytes m = voice();
    m[70] ^= 0x01;
    cases.push_back({"wrong checksum", m});
  }
  {
    Bytes m = voice();
    // Two nibbles make one data byte. Position 60 is an even distance from the first nibble at 4,
    // so one whole byte goes and the pairs after it stay aligned.
    m.erase(m.begin() + 60, m.begin() + 62);
    refresh_checksum(m);
    cases.push_back({"one data byte short", m});
  }
  {
    Bytes m = voice();
    m.insert(m.begin() + 60, {0x01, 0x02});
    refresh_checksum(m);
    cases.push_back({"one data byte long", m});
  }
  cases.push_back({"voice slot 5", message(voice_section, 5)});
  cases.push_back({"voice slot 255", message(voice_section, 255)});
  cases.push_back({"chord slot 5", message(chord_section, 5)});
  {
    Bytes m = voice();
    // The 0x10 is counted in the renewed checksum, so only the check of the nibble's range can
    // give it away.
    m[20] = 0x10;
    refresh_checksum(m);
    cases.push_back({"a nibble above 15", m});
  }
  {
    Bytes m = voice();
    // The checksum covers the nibbles alone, so a changed header byte leaves it valid and needs no
    // refresh.
    m[1] = 0x41;
    cases.push_back({"another maker", m});
  }
  {
    Bytes m = voice();
    m[2] = 0x75;
    cases.push_back({"another model", m});
  }
  {
    Bytes m = voice();
    m[3] = 0x09;
    cases.push_back({"unknown type", m});
  }
  {
    Bytes m = message(chord_section, 1);
    // The checksum still holds here; what is wrong is a length of 410 bytes under a type whose
    // messages have 72.
    m[3] = sysex::type_voice;
    cases.push_back({"chord bank sent as a voice", m});
  }
  cases.push_back({"nothing but F0 F7", Bytes{0xF0, 0xF7}});
  for (const Case& c : cases) EXPECT_EQ(place_message(c.m), std::nullopt) << c.what;
}

TEST(InitialMemory, EveryMessageIsFramedWithItsTypeAndChecksum) {
  const DumpImage memory = initial_memory();
  for (const Section& s : sections) {
    for (std::size_t slot = 0; slot < s.slots; ++slot) {
      std::span<const std::uint8_t> m(memory.data() + s.offset + slot * s.message_bytes, s.message_bytes);
      expect_framed(m, s.type, std::string(s.name) + " " + std::to_string(slot));
      EXPECT_EQ(place_message(m), s.offset + slot * s.message_bytes);
    }
  }
}

TEST(InitialMemory, VoicesAreNumberedAudibleAndDistinct) {
  const DumpImage memory = initial_memory();
  std::vector<Bytes> seen;
  for (std::uint8_t n = 0; n < 5; ++n) {
    // Using 72 * n with no section offset counts on the voices lying first in the dump. Each
    // message carries (72 - 6) / 2 = 33 data bytes, numbered 0 to 32.
    std::span<const std::uint8_t> m(memory.data() + 72 * n, 72);
    SCOPED_TRACE(n);
    EXPECT_EQ(data_byte(m, 0), n) << "bank number";
    // Carrier: total level byte 4 (an attenuation), attack bits 5..0 of byte 8,
    // release bits 3..0 of byte 14.
    EXPECT_LE(data_byte(m, 4) & 0x7F, 10) << "carrier loud enough to hear";
    EXPECT_GT(data_byte(m, 8) & 0x3F, 0) << "carrier attack";
    EXPECT_GT(data_byte(m, 14) & 0x0F, 0) << "carrier release";
    for (std::size_t k = 24; k < 33; ++k) EXPECT_EQ(data_byte(m, k), 0) << "spare data byte " << k;
    Bytes params;
    // Byte 0 is left out because the bank numbers differ anyway and would make any two voices look
    // distinct.
    for (std::size_t k = 1; k < 24; ++k) params.push_back(data_byte(m, k));
    for (const Bytes& other : seen) EXPECT_NE(params, other);
    seen.push_back(params);
  }
}

TEST(InitialMemory, ChordBanksHoldOnlyTheEndMarker) {
  const DumpImage memory = initial_memory();
  for (std::uint8_t n = 0; n < 5; ++n) {
    std::span<const std::uint8_t> m(memory.data() + chord_section.offset + 410 * n, 410);
    SCOPED_TRACE(n);
    EXPECT_EQ(data_byte(m, 0), n);
    EXPECT_EQ(data_byte(m, 6), 0x88);
    EXPECT_EQ(data_byte(m, 7), 0xD0);
    for (std::size_t k = 8; k < 200; ++k) EXPECT_EQ(data_byte(m, k), 0) << "event byte " << k;
  }
}

TEST(InitialMemory, MelodyAndDrummerAreEmpty) {
  const DumpImage memory = initial_memory();
  for (const Section* s : {&melody_section, &drummer_section}) {
    std::span<const std::uint8_t> m(memory.data() + s->offset, s->message_bytes);
    // Data byte 0 is checked too, as there is no bank number in it here. The ASSERT ends the test
    // at the first byte that is not 0 instead of reporting each one.
    for (std::size_t k = 0; k < sysex::data_bytes(s->message_bytes); ++k)
      ASSERT_EQ(data_byte(m, k), 0) << s->name << " data byte " << k;
  }
}

}  // namespace
