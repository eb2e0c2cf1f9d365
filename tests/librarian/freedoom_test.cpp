// freedoom's GENMIDI: 175 instruments nobody here wrote, read out of the WAD
// and converted; a few of them worked through by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <map>

#include "fm_test_voice.h"
#include "instrument/fm/fm_tables.h"
#include "librarian/opl2_instrument.h"
#include "librarian/voice_message.h"
#include "librarian/voice_source.h"
#include "sound_measure.h"

namespace {

using P = instrument::VoiceParam;
namespace fm = instrument::fm;

const librarian::VoiceSource& freedoom() {
  static const librarian::VoiceSource source = [] {
    librarian::VoiceSource s;
    std::ifstream in(KEZ_FREEDOOM_WAD, std::ios::binary);
    if (!in) {
      ADD_FAILURE() << "freedoom's WAD is missing (" << KEZ_FREEDOOM_WAD
                    << "): run scripts/install-deps, which fetches it with apt-get download freedoom";
      return s;
    }
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    std::string error;
    EXPECT_TRUE(librarian::read_voice_source(bytes, "freedoom2.wad", s, error)) << error;
    return s;
  }();
  return source;
}

TEST(Freedoom, AllItsInstrumentsConvertWithTheirNames) {
  const auto& s = freedoom();
  EXPECT_EQ(s.format, librarian::SourceFormat::wad);
  ASSERT_EQ(s.voices.size(), 175u);
  EXPECT_EQ(s.voices[0].name, "Acoustic Grand Piano");
  EXPECT_EQ(s.voices[40].name, "Violin");
  EXPECT_EQ(s.voices[127].name, "Gunshot");
  EXPECT_EQ(s.voices[128].name, "Acoustic Bass Drum");
  EXPECT_EQ(s.voices[174].name, "Open Triangle");
  for (std::size_t n = 0; n < s.voices.size(); ++n) {
    SCOPED_TRACE(n + 1);
    const auto& v = s.voices[n];
    ASSERT_TRUE(v.opl2.has_value());
    const bool percussion = std::find(v.marks.begin(), v.marks.end(), "percussion") != v.marks.end();
    EXPECT_EQ(percussion, n >= 128);
    // Within the form's ranges, and a message the keyboard takes.
    EXPECT_LE(instrument::field_value(v.data, P::mtl), 99);
    EXPECT_LE(instrument::field_value(v.data, P::ctl), 99);
    const auto m = librarian::build_voice_message(v.data, 2, librarian::keyboard_voice_header);
    EXPECT_TRUE(librarian::is_voice_message(m));
    EXPECT_TRUE(librarian::checksum_matches(m));
    EXPECT_EQ(librarian::voice_data_of(m)[0], 2);
  }
}

// Every parameter of a converted voice against the hand-worked values; those
// not named are 0.
void expect_voice(const librarian::SourceVoice& v, const std::map<P, int>& expected,
                  const std::vector<std::string>& marks) {
  for (std::size_t i = 0; i < instrument::voice_param_count; ++i) {
    const auto p = static_cast<P>(i);
    const auto it = expected.find(p);
    EXPECT_EQ(instrument::field_value(v.data, p), it == expected.end() ? 0 : it->second) << instrument::field_of(p).key;
  }
  EXPECT_EQ(v.marks, marks);
}

TEST(Freedoom, HandWorkedConversions) {
  const auto& s = freedoom();
  ASSERT_EQ(s.voices.size(), 175u);
  // 1, Acoustic Grand Piano: mod 10 1C 90 F6 00, car 10 80 A1 F5 00, C0 0A.
  // Both MULT 0 (one half), KSR 1 (rate scaling 2). Modulator TL 28; carrier
  // KSL 1.5 dB an octave: 3.5 dB at middle C, 5 steps, slope 2. Attacks 9 and
  // 10 with KSR in block 4 are OPL2 rates 44 and 48 (2.8 and 1.4 ms): the
  // keyboard's 42 and 46 (+8, 2.6 and 1.3 ms). Carrier decay 1: 9.8 s, the
  // keyboard's 10 (9.2 s); the modulator's 0 holds. SL 15. Percussive: the
  // second decays at the release rates 6 and 5 (0.31 and 0.61 s): 30 and 26;
  // releases 7 and 6 on the 4-bit scale. Feedback 5.
  expect_voice(s.voices[0],
               {{P::mtl, 28},
                {P::ctl, 5},
                {P::clkh, 2},
                {P::mrks, 2},
                {P::crks, 2},
                {P::mar, 42},
                {P::car, 46},
                {P::cd1r, 10},
                {P::md1l, 15},
                {P::cd1l, 15},
                {P::md2r, 30},
                {P::cd2r, 26},
                {P::mrr, 7},
                {P::crr, 6},
                {P::msrr, 7},
                {P::csrr, 6},
                {P::fb, 5}},
               {});
  // 8, Clavi: mod 22 9C F4 18 02, car 01 00 F3 55 01, C0 00, note offset -12.
  // The octave down halves MULT 2 and 1: x1 and one half. Modulator KSL 1.5
  // (5 steps) on TL 28, sustaining (second decay 0); the carrier percussive.
  // Attacks 15 instant; decays 4 and 3 without KSR: 22 and 18; SL 1 and 5;
  // release 8 and 5: 9 and 6, the carrier's second decay 26. Waves 2 and 1.
  expect_voice(s.voices[7],
               {{P::mmul, 1},
                {P::cmul, 0},
                {P::mtl, 28 + 5},
                {P::mlkh, 2},
                {P::mar, 63},
                {P::car, 63},
                {P::md1r, 22},
                {P::cd1r, 18},
                {P::md1l, 1},
                {P::cd1l, 5},
                {P::cd2r, 26},
                {P::mrr, 9},
                {P::crr, 6},
                {P::msrr, 9},
                {P::csrr, 6},
                {P::msin, 2},
                {P::csin, 1}},
               {});
  // 9, Celesta: mod 02 00 93 74 00, car 01 00 B6 45 00, C0 25: FB 2, additive
  // (bits 5-4 the OPL3's). Both at TL 0: the carrier stays the carrier, the
  // modulator modulates lightly (22 dB below full: the depth that makes the first
  // sidebands as strong as the tone). Offset -12 fits: x1 and one half.
  const int light = static_cast<int>(std::lround(20 * std::log10(fm::modulation_radians / 2) / 0.75));
  expect_voice(s.voices[8],
               {{P::mmul, 1},
                {P::cmul, 0},
                {P::mtl, light},
                {P::mar, 42},
                {P::car, 50},
                {P::md1r, 18},
                {P::cd1r, 30},
                {P::md1l, 7},
                {P::cd1l, 4},
                {P::md2r, 22},
                {P::cd2r, 26},
                {P::mrr, 5},
                {P::crr, 6},
                {P::msrr, 5},
                {P::csrr, 6},
                {P::fb, 2}},
               {"additive"});
  // 37, Slap Bass 1: mod 05 00 FA 86 03, car 01 00 F3 B6 01, C0 00, offset -12:
  // MULT 5 has no half here, so the octave stays unsaid in the ratios.
  expect_voice(s.voices[36],
               {{P::mmul, 5},
                {P::cmul, 1},
                {P::mar, 63},
                {P::car, 63},
                {P::md1r, 46},
                {P::cd1r, 18},
                {P::md1l, 8},
                {P::cd1l, 11},
                {P::md2r, 30},
                {P::cd2r, 30},
                {P::mrr, 7},
                {P::crr, 7},
                {P::msrr, 7},
                {P::csrr, 7},
                {P::msin, 3},
                {P::csin, 1}},
               {"note offset -12 not carried"});
  // 129, Acoustic Bass Drum: a percussion entry of fixed note 21.
  EXPECT_EQ(s.voices[128].marks, (std::vector<std::string>{"percussion", "fixed note 21 not carried"}));
}

// The piano played: an octave below the key (both ratios one half), its
// carrier falling from -3 to -40 dB as DR 1 with KSR does on the OPL2, 37/96
// of 9.8 s in block 4 (C# above middle C), while the modulator, DR 0, holds its colour.
TEST(Freedoom, ThePianoSoundsAsItsRegistersPromise) {
  const auto& s = freedoom();
  ASSERT_EQ(s.voices.size(), 175u);
  const auto sound = fm_test::render(s.voices[0].data, 61, 5.0);
  const double want_hz = 440.0 * std::exp2(-8 / 12.0) / 2;
  EXPECT_NEAR(
      sound_test::cents(
          sound_test::peak_hz(fm_test::part(sound, 0.2, 0.7), fm_test::rate, want_hz * 0.9, want_hz * 1.1), want_hz),
      0, 1.0);
  constexpr std::size_t ms = 48;
  const auto levels = sound_test::envelope_db(sound, ms, 10 * ms);
  const double full = *std::max_element(levels.begin(), levels.begin() + 100);
  const long from = sound_test::first_window(levels, full - 3, true);
  const long to = sound_test::first_window(levels, full - 40, true);
  ASSERT_GE(to, 0);
  const double want = librarian::opl2_decay_time(1, true) * 37 / 96;
  EXPECT_NEAR(static_cast<double>(to - from) * ms / fm_test::rate, want, want * 0.1);
}

}  // namespace
