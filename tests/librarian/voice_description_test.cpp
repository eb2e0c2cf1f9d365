// A voice in words and its envelopes drawn as text.
#include "librarian/voice_description.h"

#include <gtest/gtest.h>

#include "instrument/fm/voice_params.h"

namespace {

using P = instrument::VoiceParam;
using instrument::VoiceData;
using Changes = std::vector<std::pair<P, int>>;

// A sine that holds: full carrier, instant attack, modulator silent.
VoiceData voice(const Changes& changes) {
  VoiceData d{};
  for (auto [p, v] : Changes{{P::cmul, 1}, {P::mmul, 1}, {P::car, 63}, {P::mar, 63}, {P::mtl, 99}, {P::crr, 10}})
    instrument::set_field(d, p, static_cast<std::uint8_t>(v));
  for (auto [p, v] : changes) instrument::set_field(d, p, static_cast<std::uint8_t>(v));
  return d;
}

TEST(Description, WordsForBrightnessAttackAndLength) {
  const std::vector<std::pair<Changes, std::string>> cases{
      {{}, "dark, fast attack, long"},
      {{{P::mtl, 0}, {P::mmul, 3}}, "bright, fast attack, long"},
      {{{P::mtl, 27}, {P::mmul, 3}}, "bright, fast attack, long"},  // the sidebands spaced widely
      {{{P::mtl, 27}}, "dark, fast attack, long"},                  // ... or closely
      {{{P::mtl, 30}, {P::fb, 6}}, "bright, fast attack, long"},    // the feedback of a modulator that is heard
      {{{P::mtl, 99}, {P::fb, 7}}, "dark, fast attack, long"},      // ... not of one that is not
      {{{P::mtl, 50}, {P::fb, 7}}, "dark, fast attack, long"},      // ... or is heard too little
      {{{P::mtl, 0}, {P::mar, 0}, {P::mmul, 3}}, "dark, fast attack, long"},  // a modulator that never starts
      {{{P::car, 20}}, "dark, slow attack, long"},
      {{{P::car, 0}}, "dark, silent, long"},
      {{{P::cd1r, 30}, {P::cd1l, 15}}, "dark, fast attack, short"},  // 40 dB in well under a second
      {{{P::cd1r, 12}, {P::cd1l, 15}}, "dark, fast attack, long"},
      {{{P::cd1r, 40}, {P::cd1l, 3}}, "dark, fast attack, long"},  // holds 9 dB down
      {{{P::cd1r, 40}, {P::cd1l, 3}, {P::cd2r, 34}}, "dark, fast attack, short"},
  };
  for (const auto& [changes, words] : cases) EXPECT_EQ(librarian::describe_voice(voice(changes)), words);
  EXPECT_EQ(librarian::describe_voice(voice({}), {"percussion", "additive"}),
            "dark, fast attack, long; percussion, additive");
}

TEST(Description, EnvelopesDrawnLevelAgainstTime) {
  // The carrier falls to 30 dB and holds; the modulator rises slowly, holds
  // full and is let go with it.
  const auto lines =
      librarian::envelope_lines(voice({{P::cd1r, 36}, {P::cd1l, 10}, {P::mar, 30}, {P::mtl, 0}, {P::mrr, 10}}), 40, 10);
  ASSERT_EQ(lines.size(), 13u);
  for (std::size_t r = 0; r < 10; ++r) {
    EXPECT_EQ(lines[r].size(), 8u + 1 + 40) << r;
    EXPECT_EQ(lines[r].substr(0, 9), (r == 0 ? "   0 dB |" : r == 5 ? " -30 dB |" : lines[r].substr(0, 9)));
  }
  EXPECT_EQ(lines[10], std::string(8, ' ') + "+" + std::string(40, '-'));
  // At the start the carrier is at the top and the modulator still low down.
  EXPECT_EQ(lines[0][9], 'c');
  // The carrier then sits at -30 dB (row 5 of 10 over 60 dB) until the key goes up.
  // The key-off's column: a '|' in every row that no envelope crosses there.
  std::size_t off = std::string::npos;
  for (std::size_t r = 0; r < 10 && off == std::string::npos; ++r) off = lines[r].find('|', 9);
  ASSERT_NE(off, std::string::npos);
  EXPECT_EQ(lines[5][off - 1], 'c');
  // The modulator reaches the top before the key-off.
  EXPECT_NE(lines[0].substr(9, off - 9).find('m'), std::string::npos);
  EXPECT_NE(lines[12].find("| key off at"), std::string::npos);
  EXPECT_NE(lines[11].find("0 s"), std::string::npos);
}

}  // namespace
