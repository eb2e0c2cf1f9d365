// The FM engine as a player: every parameter is heard, nothing clicks, eight
// notes with the oldest stolen, vibrato and tremolo, and the same samples for
// the same events however they are cut into blocks.

#include "instrument/fm/fm_engine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "fm_test_voice.h"
#include "sound_measure.h"

namespace {

using namespace fm_test;
using namespace sound_test;
using instrument::decode_voice;
using instrument::fm::FmEngine;

double hz_of(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

// A voice in which every parameter has something to act on: both operators
// sound, every envelope stage passes within the render, scaling has room.
VoiceData rich_voice() {
  VoiceData d{};
  return with(d, {{P::mmul, 2},  {P::mtl, 16},  {P::mlkl, 4},  {P::mlkh, 4}, {P::mrks, 1}, {P::mar, 40},
                  {P::md1r, 30}, {P::md1l, 2},  {P::md2r, 10}, {P::mrr, 8},  {P::msrr, 5}, {P::cmul, 1},
                  {P::ctl, 4},   {P::clkl, 4},  {P::clkh, 4},  {P::crks, 1}, {P::car, 44}, {P::cd1r, 28},
                  {P::cd1l, 3},  {P::cd2r, 18}, {P::crr, 4},   {P::csrr, 3}, {P::fb, 3}});
}

// The largest difference between two renders in any 100 ms, relative to the
// level there: a parameter may act only in one stage of the envelope.
double relative_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double most = 0;
  const std::size_t window = samples(0.1);
  for (std::size_t at = 0; at + window <= a.size(); at += window) {
    double diff = 0, base = 0;
    for (std::size_t i = at; i < at + window; ++i) {
      diff += (a[i] - b[i]) * static_cast<double>(a[i] - b[i]);
      base += static_cast<double>(a[i]) * a[i];
    }
    if (base > 0) most = std::max(most, std::sqrt(diff / base));
  }
  return most;
}

TEST(FmEngine, EveryVoiceParameterChangesTheSound) {
  struct Case {
    VoiceParam param;
    int value;
    Changes needs = {};  // what the parameter needs in order to act
  };
  // clang-format off
  const Case cases[] = {
      {P::mdt1, 3},  {P::mmul, 3},  {P::cdt1, 3},  {P::cmul, 2},  {P::mtl, 20},   {P::ctl, 20},
      {P::mlkh, 12}, {P::mlkl, 12}, {P::clkh, 12}, {P::clkl, 12}, {P::mrks, 3},   {P::mar, 30},
      {P::crks, 3},  {P::car, 30},  {P::mamen, 1, {{P::ams, 3}}}, {P::mdt2, 1},   {P::md1r, 40},
      {P::camen, 1, {{P::ams, 3}}}, {P::cdt2, 1},  {P::cd1r, 40},  {P::msin, 1},   {P::md2r, 35},
      {P::csin, 2},  {P::cd2r, 35}, {P::md1l, 9},  {P::mrr, 15},  {P::cd1l, 9},   {P::crr, 12},
      {P::fb, 6},    {P::pms, 5, {{P::v, 1}}},    {P::ams, 3, {{P::camen, 1}}},
      {P::msrr, 15, {{P::s, 1}}},   {P::csrr, 12, {{P::s, 1}}},
      {P::vdt, 10, {{P::v, 1}, {P::pms, 6}}},     {P::v, 1, {{P::pms, 6}}},    {P::s, 1},
  };
  // clang-format on
  static_assert(std::size(cases) == instrument::voice_param_count);
  // One note below the middle and one above it, released early.
  const std::vector<Note> notes{{48, 0, 0.4}, {72, 0, 0.4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(instrument::field_of(c.param).key);
    const VoiceData base = with(rich_voice(), c.needs);
    EXPECT_NE(instrument::field_value(base, c.param), c.value);
    const auto before = render(base, notes, 1.0);
    const auto after = render(with(base, {{c.param, c.value}}), notes, 1.0);
    EXPECT_GT(relative_difference(before, after), 0.03);
  }
}

// Clicks are measured with the second difference (a jump in level or slope
// stands out of it, a tone's own curve does not), just after an event, against
// the same measure of the sound steadily before and after it. A plain cut or
// jump gives 15 to 60 times the steady value; a ramp of a millisecond, 5.
constexpr double click_ratio = 8;

double steady_bend(const VoiceData& v, std::vector<Note> notes) {
  return largest_bend(part(render(v, notes, 0.6), 0.3, 0.6));
}

TEST(FmEngine, NoClickAtNoteStartStealOrRetrigger) {
  // A bright voice for one note; plain sines for the chord, whose own bends
  // are small, soft enough that nine notes stay below full scale.
  const VoiceData bright = with(carrier_alone(), {{P::mtl, 20}, {P::fb, 2}});
  const VoiceData soft = carrier_alone({{P::ctl, 12}});
  struct Case {
    const char* what;
    VoiceData voice;
    std::vector<Note> notes;  // the last one is the event looked at
  };
  std::vector<Note> nine;
  for (int k = 0; k < 8; ++k) nine.push_back(Note{60 + 2 * k, 0.1});
  nine.push_back(Note{84, 0.3});
  const Case cases[] = {
      {"note start", bright, {{60, 0.1}}},
      {"the same key again while it sounds", bright, {{60, 0.1}, {60, 0.2134}}},
      {"a ninth note steals the first", soft, nine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = render(c.voice, c.notes, 0.5);
    const double at = c.notes.back().on;
    // What sounded just before, and the new note on its own.
    const double yardstick =
        std::max(largest_bend(part(s, at - 0.05, at - 0.001)), steady_bend(c.voice, {{c.notes.back().key}}));
    EXPECT_LT(largest_bend(part(s, at - 0.001, at + 0.02)), yardstick * click_ratio);
  }
}

TEST(FmEngine, ANoteInTheSlotOfAStolenOrRestruckNoteStartsFromSilence) {
  // A faded note leaves its slot with its operators at the level they had; the
  // next note there rises from silence as a note in an empty engine does. C7,
  // so that its first quarter of a millisecond spans more than half a period.
  const VoiceData v = carrier_alone({{P::ctl, 12}});
  std::vector<Note> stolen;
  for (int k = 0; k < 9; ++k) stolen.push_back(Note{48 + 2 * k, k < 8 ? 0.1 : 0.2, 0.25});
  struct Case {
    const char* what;
    std::vector<Note> before;
  };
  const Case cases[] = {
      {"struck again", {{60, 0.1}, {60, 0.2, 0.25}}},
      {"stolen by a ninth", stolen},
  };
  auto first_peak = [](const std::vector<float>& s) {
    const auto start = part(s, 0.5, 0.50025);
    return *std::max_element(start.begin(), start.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); });
  };
  const double fresh = std::fabs(first_peak(render(v, {{96, 0.5}}, 0.6)));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Note> notes = c.before;
    notes.push_back(Note{96, 0.5});
    EXPECT_LT(std::fabs(first_peak(render(v, notes, 0.6))), 1.5 * fresh);
  }
}

TEST(FmEngine, AVoiceChangeWhileANoteSoundsGlidesWithoutRestartingIt) {
  // Nearly a plain sine, so that a jump stands out of its own small bends.
  const VoiceData before = carrier_alone({{P::mtl, 40}, {P::cd1r, 30}, {P::cd1l, 2}});
  struct Case {
    const char* what;
    Changes changes;
  };
  const Case cases[] = {
      {"carrier level", {{P::ctl, 60}}},
      {"modulator level", {{P::mtl, 0}}},
      {"feedback", {{P::fb, 7}}},
      {"carrier wave", {{P::csin, 1}}},
      {"modulator wave", {{P::msin, 3}}},
      {"carrier multiple", {{P::cmul, 4}}},
      {"tremolo on", {{P::camen, 1}, {P::ams, 3}}},
      {"scaling", {{P::clkh, 15}, {P::clkl, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const VoiceData after = with(before, c.changes);
    const double yardstick = std::max(steady_bend(before, {{72}}), steady_bend(after, {{72}}));
    const double want = rms(part(render(after, 72, 0.6), 0.5, 0.6));
    // At several moments, so that the change meets the wave at every phase.
    for (int k = 0; k < 6; ++k) {
      const double at = 0.3 + 0.00029 * k;
      FmEngine engine(rate);
      engine.set_voice(decode_voice(before));
      engine.note_on(72, 127);
      std::vector<float> s(samples(0.6));
      engine.render(std::span(s).first(samples(at)));
      engine.set_voice(decode_voice(after));
      engine.render(std::span(s).subspan(samples(at)));
      EXPECT_LT(largest_bend(part(s, at - 0.001, at + 0.02)), yardstick * click_ratio);
      // The envelope went on: the note now sounds as one struck with the new voice.
      EXPECT_NEAR(rms(part(s, 0.5, 0.6)), want, want * 0.02);
    }
  }
}

// How loud each key sounds in a stretch of sound (its partial at the note).
double loudness(std::span<const float> s, int key) { return magnitude_at(s, hz_of(key), rate); }

TEST(FmEngine, EightNotesAndANinthStealsTheOldestReleasedFirst) {
  const VoiceData v = carrier_alone();
  struct Case {
    const char* what;
    int released;  // -1: none
    int stolen;
  };
  for (Case c : {Case{"all held: the oldest", -1, 60}, Case{"a released note before a held one", 64, 64}}) {
    SCOPED_TRACE(c.what);
    FmEngine engine(rate);
    // A release that lasts a minute, and a level at which eight notes stay
    // below full scale.
    engine.set_voice(decode_voice(with(v, {{P::crr, 0}, {P::ctl, 12}})));
    // Keys a whole tone apart, so that each partial stands alone.
    for (int k = 0; k < 8; ++k) engine.note_on(static_cast<std::uint8_t>(48 + 2 * k + 12), 127);
    if (c.released >= 0) engine.note_off(static_cast<std::uint8_t>(c.released));
    EXPECT_EQ(engine.playing_notes(), 8);
    engine.note_on(90, 127);
    EXPECT_EQ(engine.playing_notes(), 8);
    std::vector<float> s(samples(0.5));
    engine.render(s);
    const auto late = part(s, 0.1, 0.5);
    for (int k = 0; k < 8; ++k) {
      const int key = 60 + 2 * k;
      SCOPED_TRACE(key);
      if (key == c.stolen) EXPECT_LT(loudness(late, key), 1e-4);
      else EXPECT_GT(loudness(late, key), 0.05);
    }
    EXPECT_GT(loudness(late, 90), 0.05);
  }
}

TEST(FmEngine, AllNotesOffReleasesEveryHeldNote) {
  FmEngine engine(rate);
  engine.set_voice(decode_voice(carrier_alone({{P::crr, 9}})));
  engine.note_on(60, 127);
  engine.note_on(64, 127);
  std::vector<float> s(samples(1.0));
  engine.render(std::span(s).first(samples(0.2)));
  engine.all_notes_off();
  engine.render(std::span(s).subspan(samples(0.2)));
  // Released, not cut: still sounding just after, gone a while later.
  EXPECT_GT(rms(part(s, 0.2, 0.21)), 0.1);
  EXPECT_LT(rms(part(s, 0.9, 1.0)), 1e-4);
  EXPECT_FALSE(engine.sounding());
}

TEST(FmLfo, VibratoDepthAndDelay) {
  // The pitch over 20 ms windows swings by the depth of the table, and only
  // after the delay (20 ms a step).
  const VoiceData v = carrier_alone({{P::v, 1}, {P::pms, 7}, {P::vdt, 25}});
  const auto s = render(v, 69, 1.5);
  auto pitch_range = [&s](double from, double to) {
    double lo = 1e9, hi = -1e9;
    for (double t = from; t + 0.02 <= to; t += 0.01) {
      const double c = cents(peak_hz(part(s, t, t + 0.02), rate, 300, 600), 440);
      lo = std::min(lo, c), hi = std::max(hi, c);
    }
    return std::pair{lo, hi};
  };
  const auto [lo_before, hi_before] = pitch_range(0.0, 0.45);
  EXPECT_NEAR(lo_before, 0, 1);
  EXPECT_NEAR(hi_before, 0, 1);
  const auto [lo, hi] = pitch_range(0.8, 1.5);
  // A 20 ms window sees the swing a little flattened at its turns.
  EXPECT_NEAR(lo, -80, 8);
  EXPECT_NEAR(hi, 80, 8);
}

TEST(FmLfo, TremoloOnlyOnOperatorsWithAmpModEn) {
  auto swing = [](Changes c) {
    const auto s = render(carrier_alone(c), 69, 1.0);
    const auto levels = envelope_db(s, 48, 240);
    const auto [lo, hi] = std::minmax_element(levels.begin() + 200, levels.end() - 10);
    return *hi - *lo;
  };
  EXPECT_NEAR(swing({{P::ams, 3}, {P::camen, 1}}), 11.8, 0.3);
  EXPECT_NEAR(swing({{P::ams, 1}, {P::camen, 1}}), 1.4, 0.1);
  EXPECT_LT(swing({{P::ams, 3}, {P::camen, 0}}), 0.01);
}

TEST(FmOutput, NoDcReachesTheOutput) {
  // Waves without a negative half: the half sine's mean is a third of its
  // peak, the rectified sine's two thirds.
  for (int wave : {1, 2}) {
    SCOPED_TRACE(wave);
    const auto s = render(carrier_alone({{P::csin, wave}}), 48, 1.5);
    const auto held = part(s, 0.5, 1.5);
    EXPECT_GT(rms(held), 0.05);
    // The windowed spectrum at 0 Hz gives twice the mean, and no share of a
    // period left over at the ends.
    EXPECT_LT(magnitude_at(held, 0, rate) / 2, 1e-4);
  }
}

TEST(FmOutput, TheDcBlockersTailEndsInExactSilence) {
  // A half sine let go: its offset, taken out while it sounded, comes back as
  // a slow tail when it ends; the engine sounds until that has died away.
  FmEngine engine(rate);
  engine.set_voice(decode_voice(carrier_alone({{P::csin, 1}})));
  engine.note_on(60, 127);
  std::vector<float> s(samples(0.5));
  engine.render(s);
  engine.note_off(60);
  std::vector<float> tail;
  std::vector<float> block(64);
  while (engine.sounding() && tail.size() < samples(3.0)) {
    engine.render(block);
    tail.insert(tail.end(), block.begin(), block.end());
  }
  ASSERT_FALSE(engine.sounding()) << "still settling after three seconds";
  EXPECT_GT(tail.size(), samples(0.1)) << "the tail is let go, not cut";
  EXPECT_LT(std::fabs(tail.back()), 1e-6);
  engine.render(block);
  EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](float x) { return x == 0.0f; }));
}

TEST(FmOutput, EightFullNotesBendBelowFullScaleWithoutFlatTops) {
  // Plain sines at full level and velocity, a chord of eight, all struck at
  // once. What they would sum to: each alone (well below full scale, so
  // untouched), added up.
  const VoiceData v = carrier_alone();
  const int keys[] = {48, 52, 55, 60, 64, 67, 72, 76};
  std::vector<Note> chord;
  std::vector<double> sum(samples(0.5), 0.0);
  for (int key : keys) {
    chord.push_back(Note{key});
    const auto alone = render(v, key, 0.5);
    for (std::size_t i = 0; i < sum.size(); ++i) sum[i] += alone[i];
  }
  const auto s = render(v, chord, 0.5);
  std::size_t loudest = 0;
  for (std::size_t i = 0; i < sum.size(); ++i)
    if (std::fabs(sum[i]) > std::fabs(sum[loudest])) loudest = i;
  ASSERT_GT(std::fabs(sum[loudest]), 1.2) << "the chord goes beyond full scale";
  // Within full scale, and never held at a ceiling: the chord's loudest moment
  // still comes out louder than any moment that was within full scale anyway.
  double within = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    EXPECT_LT(std::fabs(s[i]), 1.0f) << i;
    if (std::fabs(sum[i]) <= 1) within = std::max(within, static_cast<double>(std::fabs(s[i])));
  }
  EXPECT_GT(std::fabs(s[loudest]), within + 0.01);
}

TEST(FmEngine, TheSameEventsGiveTheSameSamplesInBlocksOfAnySize) {
  const VoiceData v = with(rich_voice(), {{P::v, 1}, {P::pms, 4}, {P::camen, 1}, {P::ams, 2}});
  const std::vector<Note> notes{{48, 0, 0.3}, {55, 0.05, 0.4}, {72, 0.11}};
  const auto whole = render(v, notes, 0.6, samples(0.6));
  for (std::size_t block : {1u, 7u, 16u, 64u, 1000u}) {
    SCOPED_TRACE(block);
    EXPECT_EQ(render(v, notes, 0.6, block), whole);
  }
}

}  // namespace
