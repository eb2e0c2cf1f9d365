/*
 * Checks the 202-byte chord bank record and the message made from it, byte by byte. A chord text
 * goes through the reading pass into the shared `chord::chord_lines`, build_chord_bank turns those
 * lines into one slot of the shared `chord::chord_bank`, and make_chord_message turns that slot
 * into nibbles and a checksum. Reading must therefore come before building, and building before
 * the message. The parameterized cases cover how beat counts become measure advances; the other
 * tests cover the record's limits, the overrides and the checksum.
 */
#include "chord/chord_bank.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "tests/chord/chord_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

using chord_test::example_file;

// The bank is held by value, so a later build into the same shared slot does not change a result
// already taken.
struct Built {
  chord::ChordBank bank;
  std::size_t items;
};

// Reads and checks `text`, then builds bank `bank` from it.
Built build(const std::string& text, int bank = 0, std::optional<int> style = std::nullopt) {
  chord_test::Reading r = chord_test::read_text(text);
  // An EXPECT, since gtest's ASSERT macros need a function that returns void: a refused text is
  // reported and the build still runs.
  EXPECT_EQ(r.status, 0) << r.err;
  std::size_t items = chord::build_chord_bank(bank, chord::chord_lines, style);
  return {chord::chord_bank[bank], items};
}

// The event list with the end marker, as (time, content) pairs.
Bytes events(const chord::ChordBank& bank, std::size_t items) {
  auto first = bank.begin() + chord::record::events;
  // Two bytes an entry and one entry more for the end marker: 3 items give 8 bytes.
  return Bytes(first, first + 2 * static_cast<std::ptrdiff_t>(items + 1));
}
Bytes events(const Built& b) { return events(b.bank, b.items); }

TEST(ChordBank, TheHelpTextsExampleGivesTheWorkedBytes) {
  const chord::ChordBank bank = build(example_file).bank;
  EXPECT_EQ(Bytes(bank.begin(), bank.begin() + 6), (Bytes{0x00, 0x31, 0x00, 0x0D, 0x00, 0x0F}));
  EXPECT_EQ(bank[201], 0xA0);
  // The first byte of a pair is the measure advance times 8 plus the beat, from 0; bit 7 is set
  // for fills, orchestra and style changes and the end marker. A chord's second byte is root times
  // 16 plus type. So 2-Adim on beat 2 is 0x02 0x99, and 8-C7, two measures after the 8-beat G7, is
  // 0x10 0x02.
  const Bytes expected{0x08, 0x50, 0x08, 0xA9, 0x02, 0x99, 0x08, 0x72, 0x10, 0x02, 0x10, 0x50, 0x02, 0x59, 0x08,
                       0x02, 0x88, 0xC1, 0x88, 0xC2, 0x08, 0x50, 0x08, 0xA9, 0x02, 0x99, 0x08, 0x72, 0x10, 0x02,
                       0x10, 0x50, 0x02, 0x59, 0x08, 0x02, 0x88, 0xC1, 0x88, 0xE1, 0x80, 0xC8, 0x90, 0xD0};
  EXPECT_EQ(Bytes(bank.begin() + 6, bank.begin() + 6 + 44), expected);
  EXPECT_TRUE(std::all_of(bank.begin() + 50, bank.begin() + 201, [](std::uint8_t b) { return b == 0; }));

  chord::make_chord_message(0);
  const chord::ChordMessage& m = chord::chord_message[0];
  EXPECT_EQ(Bytes(m.begin(), m.begin() + 20), (Bytes{0xF0, 0x43, 0x76, 0x02, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00,
                                                     0x00, 0x0D, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x08, 0x05, 0x00}));
  // The sum runs over the 404 nibbles alone, without the four lead bytes: 435 is 51 modulo 128,
  // and 128 - 51 = 77 = 0x4D.
  EXPECT_EQ(std::accumulate(m.begin() + 4, m.begin() + 408, 0), 435);
  EXPECT_EQ(m[408], 0x4D);
  EXPECT_EQ(m[409], 0xF7);
  // The high nibble goes first: style 0x31, byte 1 of the bank, is 0x03 at 6 and 0x01 at 7.
  for (std::size_t i = 0; i < chord::bank_bytes; ++i)
    ASSERT_EQ(m[4 + 2 * i] << 4 | m[5 + 2 * i], bank[i]) << "byte " << i << " travels as two nibbles";
}

struct Timing {
  const char* name;
  std::string text;
  // The expected list with its end marker, which also shows where the last item's beats run out.
  Bytes events;
  friend void PrintTo(const Timing& t, std::ostream* os) { *os << t.name; }
};

class ChordBankEvents : public ::testing::TestWithParam<Timing> {};

TEST_P(ChordBankEvents, FallWhereTheBeatsPutThem) { EXPECT_EQ(events(build(GetParam().text)), GetParam().events); }

const std::string header = "style : 49 tempo : 160 orch : rbc\n";

// An item's beats move the next entry, not its own. In LargestMeasureAdvance G7 starts on beat 3,
// and 3 + 60 = 63 beats are 15 measures and 3 beats: 15 * 8 + 3 = 0x7B, the largest advance bits 3
// to 6 can hold. Items that do not convert add no beats, so Dbdim comes one measure after FM.
INSTANTIATE_TEST_SUITE_P(
    Files, ChordBankEvents,
    ::testing::Values(
        Timing{"ThreeBeats",
               "style : 1 tempo : 90 orch : r  beats : 3\n3-CM 4-G7 2-FM\n",
               {0x08, 0x00, 0x08, 0x72, 0x09, 0x50, 0x88, 0xD0}},
        Timing{"ZeroDurationOrchestra", header + "4-CM 0-Ob 4-G7\n", {0x08, 0x00, 0x88, 0xE4, 0x00, 0x72, 0x88, 0xD0}},
        Timing{"OnlyBlankAndCommentLines", header + "\n; nothing\n   \n", {0x88, 0xD0}},
        Timing{"StopFillHasTheEndMarkersContent",
               header + "2-Rstop 2-S47 4-Orbco\n",
               {0x88, 0xD0, 0x82, 0x2F, 0x88, 0xEF, 0x88, 0xD0}},
        Timing{"ItemsThatDoNotConvertAreDropped",
               header + "4-FM 4-CbM 4-G7\n4-Dbdim\n",
               {0x08, 0x50, 0x08, 0x19, 0x88, 0xD0}},
        Timing{"LargestMeasureAdvance", header + "3-CM 60-G7 1-FM\n", {0x08, 0x00, 0x03, 0x72, 0x7B, 0x50, 0x88, 0xD0}},
        Timing{"EightBeats",
               "style : 1 tempo : 1 orch : r beats : 8\n7-CM 99-G7 21-FM\n",
               {0x08, 0x00, 0x07, 0x72, 0x6A, 0x50, 0x97, 0xD0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChordBank, BankAndStyleOverride) {
  const chord::ChordBank bank = build(header, 4, 47).bank;
  EXPECT_EQ(bank[0], 4);
  EXPECT_EQ(bank[1], 47);
  // 300 - 256 = 44 is what the record holds.
  EXPECT_EQ(build(header, 2, 300).bank[1], 300 & 0xFF) << "the low 8 bits, no range check";
  EXPECT_EQ(build(header, 2).bank[1], 49);
}

TEST(ChordBank, NinetySixItemsFillTheListAndTheEndMarkerStillFits) {
  std::string text = header;
  for (int l = 0; l < 4; ++l) {
    // 24 items of five characters make 120, under the reading pass's limit of 130 for a line.
    for (int i = 0; i < 24; ++i) text += "0-Or ";
    text += "\n";
  }
  const Built b = build(text);
  EXPECT_EQ(b.items, 96u);
  const chord::ChordBank& bank = b.bank;
  // Item 96 has index 95 and so stands at 6 + 2 * 95 = 196. With no beats between the items, it
  // and the end marker both have advance 0 and beat 0, hence 0x80.
  EXPECT_EQ(bank[196], 0x80);
  EXPECT_EQ(bank[197], 0xE1);
  EXPECT_EQ(bank[198], 0x80);
  EXPECT_EQ(bank[199], 0xD0);
  EXPECT_EQ(bank[200], 0x00);
  EXPECT_EQ(bank[201], 160);
}

TEST(ChordBank, UncheckedLinesNeverOverrunTheRecordNorLoseTheEndMarker) {
  // Built straight from lines the check would refuse: the record still ends well.
  chord::ChordLines lines;
  // A measure of 0 beats must not become a divisor. The 0x88 expected at the end of this test is
  // one measure for 4 beats, as in a measure of four.
  lines.text[0] = "style : 1 tempo : 2 orch : r beats : 0";
  lines.count = 1;
  for (int l = 0; l < 3; ++l) {
    lines.text[lines.count] = "";
    for (int i = 0; i < 40; ++i) lines.text[lines.count] += "0-FM ";
    ++lines.count;
  }
  EXPECT_EQ(chord::build_chord_bank(1, lines, std::nullopt), 96u);
  EXPECT_EQ(chord::chord_bank[1][198], 0x80);
  EXPECT_EQ(chord::chord_bank[1][199], 0xD0);

  lines.text[1] = "4-FM 99-G7 4-C7";
  lines.count = 2;
  // G7's 99 beats would put C7 24 measures on, more than the 15 an entry can hold. The list ends
  // before G7, and the end marker takes the place G7 would have had.
  EXPECT_EQ(chord::build_chord_bank(1, lines, std::nullopt), 1u);
  EXPECT_EQ(events(chord::chord_bank[1], 1), (Bytes{0x08, 0x50, 0x88, 0xD0}));
}

TEST(ChordMessage, ChecksumIsTheTwosComplementOfTheNibbleSumIn7Bits) {
  struct Case {
    std::uint8_t byte;  // given to the first `count` bytes of an empty bank
    std::size_t count;
    std::uint8_t checksum;
  };
  // A byte of 0x88 adds 16, so 8 of them make 128 and 16 make 256, both 0 in 7 bits; a single 0x01
  // gives 128 - 1 = 0x7F.
  for (Case c : {Case{0x00, 0, 0x00}, Case{0x88, 8, 0x00}, Case{0x88, 16, 0x00}, Case{0x01, 1, 0x7F},
                 Case{0xFF, 202, static_cast<std::uint8_t>(-(202 * 30) & 0x7F)}}) {
    // Clears the bank number, style and tempo bytes too, so that the sum comes from the bytes
    // filled next and nothing left by another test.
    chord::chord_bank[3].fill(0);
    std::fill_n(chord::chord_bank[3].begin(), c.count, c.byte);
    chord::make_chord_message(3);
    EXPECT_EQ(chord::chord_message[3][408], c.checksum) << int(c.byte) << " x " << c.count;
  }
}

}  // namespace
