// The FM engine's levels and envelopes, measured on rendered sound.

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>

#include "fm_test_voice.h"
#include "instrument/fm/fm_tables.h"
#include "sound_measure.h"

namespace {

using namespace fm_test;
using namespace sound_test;
namespace fm = instrument::fm;

double rms_db(std::span<const float> s) {
  const double sum = std::inner_product(s.begin(), s.end(), s.begin(), 0.0);
  return 10 * std::log10(sum / static_cast<double>(s.size()));
}

// The level every millisecond, over a window longer than a period of the
// lowest note used (middle C).
constexpr std::size_t ms = 48;
std::vector<double> levels_of(const std::vector<float>& s) { return envelope_db(s, ms, 4 * ms); }
double seconds_of(long at) { return static_cast<double>(at) * ms / rate; }
constexpr double window_error = 0.0025;  // the window's half width and a step

// A fall from full level, the level at `full_at`: when it passes 3 dB down,
// and how long it takes from there to `db` down.
struct Fall {
  bool found;
  double starts, seconds;
};
Fall fall(const std::vector<float>& s, double db, double full_at = 0.002) {
  const auto levels = levels_of(s);
  const double full = levels[static_cast<std::size_t>(full_at * rate / ms)];
  const long from = first_window(levels, full - 3, true);
  const long to = first_window(levels, full - db, true);
  return Fall{from >= 0 && to >= 0, seconds_of(from), seconds_of(to - from)};
}

// Rate scaling 0 still adds the key code shifted right by 3: 1 at middle C,
// whose key code is 15 (the family counts C as the top of the octave below).
constexpr int middle_c_boost = 1;

TEST(FmLevels, TotalLevelStepsAreThreeQuartersOfADecibel) {
  const double full = rms_db(part(render(carrier_alone(), 69, 0.5), 0.1, 0.5));
  for (int tl : {1, 2, 4, 13, 40, 99}) {
    SCOPED_TRACE(tl);
    const double db = rms_db(part(render(carrier_alone({{P::ctl, tl}}), 69, 0.5), 0.1, 0.5));
    EXPECT_NEAR(full - db, 0.75 * tl, 0.1);
  }
}

TEST(FmLevels, AFirstDecayLevelOfNHoldsThreeNDecibelsBelowFull) {
  const double full = rms_db(part(render(carrier_alone(), 69, 0.5), 0.1, 0.5));
  for (int n : {1, 4, 10, 14}) {
    SCOPED_TRACE(n);
    const auto s = render(carrier_alone({{P::cd1r, 50}, {P::cd1l, n}}), 69, 1.0);
    EXPECT_NEAR(full - rms_db(part(s, 0.4, 0.7)), 3.0 * n, 0.1);
    EXPECT_NEAR(full - rms_db(part(s, 0.7, 1.0)), 3.0 * n, 0.1);  // and stays there: second decay 0
  }
}

TEST(FmLevels, FirstDecayLevelFifteenDecaysToSilence) {
  // 93 dB down, the family's: a held note that should die dies.
  const double full = rms_db(part(render(carrier_alone(), 69, 0.5), 0.1, 0.5));
  const auto s = render(carrier_alone({{P::cd1r, 44}, {P::cd1l, 15}}), 69, 2.0);
  EXPECT_NEAR(full - rms_db(part(s, 1.5, 2.0)), 93.0, 0.5);
}

TEST(FmLevels, KeyLevelScalingAttenuatesAwayFromTheMiddle) {
  auto level = [](int key, Changes c) { return rms_db(part(render(carrier_alone(c), key, 0.5), 0.1, 0.5)); };
  // 0.75 dB per octave per step: ScaleHigh 8 two octaves up is 12 dB, ScaleLow
  // leaves the upper keys alone and takes the lower ones.
  EXPECT_NEAR(level(84, {}) - level(84, {{P::clkh, 8}}), 12.0, 0.1);
  EXPECT_NEAR(level(84, {}) - level(84, {{P::clkl, 8}}), 0.0, 0.01);
  EXPECT_NEAR(level(48, {}) - level(48, {{P::clkl, 4}}), 3.0, 0.1);
  EXPECT_NEAR(level(60, {}) - level(60, {{P::clkl, 15}, {P::clkh, 15}}), 0.0, 0.01);
}

TEST(FmLevels, VelocityActsOnTheCarrierAlone) {
  auto level = [](int velocity) {
    return rms_db(part(render(carrier_alone(), {Note{69, 0, -1, velocity}}, 0.5), 0.1, 0.5));
  };
  EXPECT_NEAR(level(127) - level(64), 40 * std::log10(127.0 / 64), 0.1);
}

TEST(FmRateTable, TimesAreTheFamilysAtItsClock) {
  // 96 dB of decay at rate 4 in 110.2 s and an attack in 7.97 s; every four
  // rates halve the time, the low two bits divide it by 1 + RATEL / 4.
  struct Case {
    int rate;
    double decay_s, attack_s;  // 0: never (rate 0) or instant (attack 62, 63)
  };
  const Case cases[] = {
      {0, 0, 0},
      {1, 220.4 / 1.25, 7.97 * 2 / 1.25},
      {3, 220.4 / 1.75, 7.97 * 2 / 1.75},
      {4, 110.2, 7.97},
      {5, 110.2 / 1.25, 7.97 / 1.25},
      {6, 110.2 / 1.5, 7.97 / 1.5},
      {7, 110.2 / 1.75, 7.97 / 1.75},
      {8, 55.1, 7.97 / 2},
      {27, 110.2 / 32 / 1.75, 7.97 / 32 / 1.75},
      {59, 110.2 / 8192 / 1.75, 7.97 / 8192 / 1.75},
      {60, 0.006726, 0.000486},
      {61, 0.006726, 0.000486},
      {62, 0.006726, 0},
      {63, 0.006726, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_NEAR(fm::decay_time_at(c.rate), c.decay_s, c.decay_s * 1e-3);
    EXPECT_NEAR(fm::attack_time_at(c.rate), c.attack_s, c.attack_s * 1e-3);
  }
  // The 4-bit release rates land at 4 r + 2: release 6 at rate 26.
  EXPECT_EQ(fm::release_rate(0), 2);
  EXPECT_EQ(fm::release_rate(6), 26);
  EXPECT_EQ(fm::release_rate(15), 62);
}

TEST(FmEnvelope, AttackTimesFollowTheRateTable) {
  for (int r : {12, 18, 24}) {
    SCOPED_TRACE(r);
    const double want = fm::attack_time_at(r + middle_c_boost);
    const auto s = render(carrier_alone({{P::car, r}}), 60, want * 1.5 + 0.1);
    const auto levels = levels_of(s);
    const double full = levels.back();
    const long reached = first_window(levels, full - 0.2, false);
    ASSERT_GE(reached, 0);
    EXPECT_NEAR(seconds_of(reached), want, want * 0.05 + window_error);
  }
}

TEST(FmEnvelope, DecayTimesFollowTheRateTable) {
  // From full level towards first decay level 15 (93 dB), at a constant rate:
  // the time from -3 dB to -42 dB is 39/96 of the table's time.
  for (int r : {16, 24, 32}) {
    SCOPED_TRACE(r);
    const double want = fm::decay_time_at(r + middle_c_boost) * 39 / 96;
    const auto s = render(carrier_alone({{P::cd1r, r}, {P::cd1l, 15}}), 60, want * 1.3 + 0.1);
    const Fall f = fall(s, 42);
    ASSERT_TRUE(f.found);
    EXPECT_NEAR(f.seconds, want, want * 0.05 + window_error);
  }
}

TEST(FmEnvelope, AFastFirstDecayKeepsTheAttacksPeak) {
  // Struck at C7, whose key code 27 adds 3 to every rate: the decay begins
  // only once the note has risen to full level, so its peak is a held note's.
  auto peak = [](int d1r) {
    const auto s = render(carrier_alone({{P::cd1r, d1r}, {P::cd1l, 15}}), 96, 0.1);
    return 20 * std::log10(*std::max_element(s.begin(), s.end()));
  };
  const double held = peak(0);
  for (int d1r : {40, 50, 58, 63}) {
    SCOPED_TRACE(d1r);
    EXPECT_GT(peak(d1r), held - 1.0);
  }
}

TEST(FmEnvelope, RateZeroHolds) {
  struct Case {
    const char* what;
    Changes changes;
  };
  const Case cases[] = {
      {"no first decay", {{P::cd1r, 0}, {P::cd1l, 10}, {P::cd2r, 30}}},
      {"no second decay", {{P::cd1r, 40}, {P::cd1l, 4}, {P::cd2r, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = render(carrier_alone(c.changes), 60, 3.0);
    EXPECT_NEAR(rms_db(part(s, 0.5, 1.0)), rms_db(part(s, 2.5, 3.0)), 0.05);
  }
  // Attack 0 never starts.
  const auto silent = render(carrier_alone({{P::car, 0}}), 60, 0.5);
  EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
}

TEST(FmEnvelope, ReleaseStartsAtKeyOffAtTheReleaseRate) {
  struct Case {
    const char* what;
    Changes changes;
    int rate;  // 4-bit
  };
  const Case cases[] = {
      {"release", {{P::crr, 6}, {P::csrr, 2}}, 6},
      {"Sustain Enable takes the Sustain rate", {{P::crr, 6}, {P::csrr, 2}, {P::s, 1}}, 2},
      {"a fast release", {{P::crr, 8}}, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const double off = 0.3;
    const double want = fm::decay_time_at(4 * c.rate + 2 + middle_c_boost) * 37 / 96;
    const auto s = render(carrier_alone(c.changes), 60, off + want * 1.3 + 0.1, off);
    // Full level just before key-off: at the very start the output's DC
    // blocker adds a little to the peak while it settles on the new sine.
    const Fall f = fall(s, 40, off - 0.01);
    ASSERT_TRUE(f.found);
    EXPECT_NEAR(f.starts, off + want * 3 / 37, window_error);  // not before the key goes up
    EXPECT_NEAR(f.seconds, want, want * 0.05 + window_error);
  }
}

TEST(FmEnvelope, RateScalingShortensHighNotes) {
  auto decay_time = [](int key, int rks) {
    const auto s = render(carrier_alone({{P::cd1r, 24}, {P::cd1l, 15}, {P::crks, rks}}), key, 2.0);
    const auto levels = levels_of(s);
    return seconds_of(first_window(levels, levels[2] - 30, true));
  };
  EXPECT_LT(decay_time(84, 3), decay_time(48, 3) * 0.2);  // key codes 24 and 12 apart: 3 halvings
  EXPECT_LT(decay_time(84, 3), decay_time(84, 0) * 0.2);
  EXPECT_LT(decay_time(84, 0), decay_time(48, 0));
}

}  // namespace
