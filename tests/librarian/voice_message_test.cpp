// Voice messages and bank files built from any voice, and one voice named
// out of a file by its number or its name.
#include "librarian/voice_message.h"

#include <gtest/gtest.h>

#include "keyboard_files.h"
#include "librarian/voice_select.h"
#include "librarian/voice_source.h"

namespace {

using namespace librarian_test;

TEST(VoiceMessages, BuiltAsTheKeyboardSendsThem) {
  // A voice with high bits set everywhere: the nibbles keep every byte below 0x80.
  instrument::VoiceData d{};
  // The upper nibble is F in all 33 bytes; 0xF3, for one, has to travel as 0F 03.
  for (std::size_t k = 0; k < d.size(); ++k) d[k] = static_cast<std::uint8_t>(0xF0 | k);
  const auto m = librarian::build_voice_message(d, 3, {0x43, 0x76, 0x01});
  const auto expected = voice_message(d, 3);
  EXPECT_EQ(std::vector<std::uint8_t>(m.begin(), m.end()), expected);
  // Covers the header, the 66 nibbles and the checksum; bytes 0 and 71 are the F0 and F7 of the
  // frame, which do have bit 7 set.
  for (std::size_t i = 1; i < 71; ++i) EXPECT_LT(m[i], 0x80) << i;
  EXPECT_TRUE(librarian::checksum_matches(m));
  // The builder puts the slot number in data byte 0, so what comes back differs from the input
  // there and nowhere else.
  auto back = d;
  back[0] = 3;
  EXPECT_EQ(librarian::voice_data_of(m), back);
  // A header byte from a damaged file is kept below 0x80 too.
  const auto h = librarian::build_voice_message(d, 0, {0x43, 0x76, 0x81});
  EXPECT_EQ(h[3], 0x01);
}

TEST(VoiceMessages, RecognisedByTheirFrameAndLength) {
  const auto good = voice_message(numbered_voice(5), 1);
  EXPECT_TRUE(librarian::is_voice_message(good));
  struct Damage {
    std::size_t at;
    std::uint8_t value;
  };
  // One byte is changed at a time, on a fresh copy: the start, two of the header bytes, the end,
  // and a nibble in the middle given bit 7.
  for (const Damage& k : {Damage{0, 0xF1}, {1, 0x41}, {2, 0x77}, {71, 0x00}, {30, 0x80}}) {
    auto bad = good;
    bad[k.at] = k.value;
    EXPECT_FALSE(librarian::is_voice_message(bad)) << k.at;
  }
  // Without its last byte the message is one short of 72 and has lost its F7.
  EXPECT_FALSE(librarian::is_voice_message(std::span(good).first(71)));
}

TEST(BankFiles, BuiltWithSlotsNamesAndFrame) {
  std::array<librarian::BankEntry, 5> e;
  for (std::uint8_t n = 0; n < 5; ++n) {
    e[n].data = numbered_voice(static_cast<std::uint8_t>(10 * n));
    e[n].data[0] = 4;  // whatever it came with: the slot is its place
    e[n].name = "Voice " + std::to_string(n + 1);
  }
  // One entry with a header of its own shows that headers are kept for each voice and not taken
  // from a common default.
  e[2].header = {0x43, 0x76, 0x07};
  e[4].name = "A name much longer than a slot holds";
  const auto b = librarian::build_bank_file(e);
  ASSERT_EQ(b.size(), 493u);
  // The messages lie end to end, 72 bytes each, so five fill bytes 0 to 359 and the name block
  // starts at 360.
  for (std::uint8_t n = 0; n < 5; ++n) {
    const auto m = std::vector<std::uint8_t>(b.begin() + 72 * n, b.begin() + 72 * (n + 1));
    EXPECT_EQ(m, voice_message(e[n].data, n, e[n].header)) << int{n};
  }
  EXPECT_EQ(b[360], 0xF0);
  EXPECT_EQ(b[361], 0x00);
  EXPECT_EQ(b[492], 0xF7);
  // Name slots start at 362 and are 26 bytes apart, so the second is at 388. The last ends at 491,
  // just before the closing F7.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[362 + 26]), 7), "Voice 2");
  EXPECT_EQ(b[362 + 26 + 7], 0);
  // A slot holds 25 letters at most, since its 26th byte stays zero.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&b[362 + 4 * 26]), 25), "A name much longer than a");
  EXPECT_EQ(b[362 + 4 * 26 + 25], 0);
  // And it reads back as the bank file it is.
  librarian::VoiceSource s;
  std::string error;
  ASSERT_TRUE(librarian::read_voice_source(b, "out.kez", s, error)) << error;
  EXPECT_EQ(s.format, librarian::SourceFormat::bank_file);
  EXPECT_EQ(s.voices[4].name, "A name much longer than a");
  EXPECT_EQ(s.voices[2].header, (librarian::VoiceHeader{0x43, 0x76, 0x07}));
}

TEST(VoiceSelection, ByNumberFromOneOrByNameIgnoringCase) {
  librarian::VoiceSource s;
  // Two names differ only in case, so the lookup of "PIANO" below also shows that the first match
  // wins. The nameless fourth voice can be reached by number.
  for (const char* n : {"Piano", "Organ", "piano", ""}) {
    librarian::SourceVoice v;
    v.name = n;
    s.voices.push_back(v);
  }
  std::string error;
  // Numbers count from one but the result is an index from zero: "004" gives 3, leading zeros and
  // all.
  EXPECT_EQ(librarian::find_voice(s, "f.ibk", "1", error), 0u);
  EXPECT_EQ(librarian::find_voice(s, "f.ibk", "004", error), 3u);
  EXPECT_EQ(librarian::find_voice(s, "f.ibk", "PIANO", error), 0u);
  EXPECT_EQ(librarian::find_voice(s, "f.ibk", "oRgAn", error), 1u);
  // The row of nines is too large for 64 bits and must still be reported as typed, not wrapped
  // round to some voice. "Pian" shows that the start of a name is not enough.
  const std::vector<std::pair<std::string, std::string>> misses{
      {"0", "f.ibk: no voice 0: the file has 4 (1..4)"},
      {"5", "f.ibk: no voice 5: the file has 4 (1..4)"},
      {"99999999999999999999999", "f.ibk: no voice 99999999999999999999999: the file has 4 (1..4)"},
      {"Flute", "f.ibk: no voice named \"Flute\""},
      {"Pian", "f.ibk: no voice named \"Pian\""},
  };
  for (const auto& [which, message] : misses) {
    EXPECT_FALSE(librarian::find_voice(s, "f.ibk", which, error).has_value()) << which;
    EXPECT_EQ(error, message);
  }
}

TEST(VoiceSelection, TheVoiceFollowsTheLastColon) {
  const auto a = librarian::split_voice_ref("dir/genmidi.wad:12");
  EXPECT_EQ(a.file, "dir/genmidi.wad");
  EXPECT_EQ(a.voice, "12");
  // Splitting at the first colon would leave just "C" as the file.
  const auto b = librarian::split_voice_ref("C:bank.ibk:Oboe");
  EXPECT_EQ(b.file, "C:bank.ibk");
  EXPECT_EQ(b.voice, "Oboe");
  const auto c = librarian::split_voice_ref("plain.sbi");
  EXPECT_EQ(c.file, "plain.sbi");
  // With no colon the voice is absent, which a caller can tell from an empty one.
  EXPECT_FALSE(c.voice.has_value());
}

}  // namespace
