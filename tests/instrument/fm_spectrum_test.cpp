// What the FM engine sounds like in the frequency domain: pitch, detune,
// sidebands, brightness, and the wave tables' shapes.

#include <gtest/gtest.h>

#include <cmath>

#include "fm_test_voice.h"
#include "instrument/fm/fm_operator.h"
#include "sound_measure.h"

namespace {

using namespace fm_test;
using namespace sound_test;

double hz_of(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

TEST(FmPitch, TheCarrierAloneIsOnePeakAtTheNoteTimesItsMultiple) {
  struct Case {
    const char* what;
    int key;
    Changes changes;
    double ratio;
  };
  const Case cases[] = {
      {"multiple 1", 69, {}, 1},
      {"multiple 0 is the octave below", 69, {{P::cmul, 0}}, 0.5},
      {"multiple 3", 60, {{P::cmul, 3}}, 3},
      {"multiple 15", 48, {{P::cmul, 15}}, 15},
      {"coarse: a tritone up", 69, {{P::cdt2, 1}}, std::sqrt(2.0)},
      {"a low note", 33, {}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto s = render(carrier_alone(c.changes), c.key, 1.2);
    const auto steady = part(s, 0.2, 1.2);
    const double want = hz_of(c.key) * c.ratio;
    const double got = peak_hz(steady, rate, want * 0.97, want * 1.03);
    EXPECT_NEAR(cents(got, want), 0, 1.0);
    // One peak: it holds nearly all the power (a sine of amplitude A has A^2/2).
    double power = 0;
    for (float x : steady) power += static_cast<double>(x) * x;
    power /= static_cast<double>(steady.size());
    const double a = magnitude_at(steady, got, rate);
    EXPECT_GT(a * a / 2 / power, 0.99);
  }
}

TEST(FmPitch, DetuneOneAddsTheFamilysOffsetInHzForTheKeyCode) {
  // Offsets in units of 3.58 MHz / 64 / 2^20 from the family's table; sizes
  // past 3 are size 3's times size / 3. Bit 3 turns the offset downwards. The
  // family adds it to the note before the multiple, which then multiplies it.
  constexpr double unit = 3579545.0 / 64 / 1048576;
  struct Case {
    int key;  // C2, A4, C7: key codes 7, 18, 27
    int detune;
    double units;
    int multiple = 1;
  };
  const Case cases[] = {
      {36, 3, 3},  {69, 1, 3},  {69, 3, 9},  {69, 11, -9},  {96, 1, 7},
      {96, 3, 20}, {96, 5, 33}, {96, 7, 47}, {96, 15, -47}, {69, 3, 2 * 9, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "key " << c.key << " detune " << c.detune << " multiple " << c.multiple);
    const double hz = hz_of(c.key) * c.multiple;
    const auto plain = render(carrier_alone({{P::cmul, c.multiple}}), c.key, 1.2);
    const double base = peak_hz(part(plain, 0.2, 1.2), rate, hz - 10, hz + 10);
    const auto s = render(carrier_alone({{P::cmul, c.multiple}, {P::cdt1, c.detune}}), c.key, 1.2);
    EXPECT_NEAR(peak_hz(part(s, 0.2, 1.2), rate, hz - 10, hz + 10) - base, c.units * unit, 0.01);
  }
}

// The modulator at 3 and the carrier at 4 times 220 Hz.
VoiceData modulated(Changes changes = {}) {
  return with(carrier_alone({{P::cmul, 4}, {P::mmul, 3}, {P::mtl, 24}}), changes);
}

TEST(FmModulation, SidebandsLieAtTheCarrierPlusAndMinusMultiplesOfTheModulator) {
  const auto sound = render(modulated(), 57, 1.2);
  const auto steady = part(sound, 0.2, 1.2);
  const double fc = 880, fm = 660;
  const double carrier = magnitude_at(steady, fc, rate);
  // Lower sidebands below 0 Hz fold back to their absolute frequency.
  for (double f : {fc - fm, fc + fm, std::fabs(fc - 2 * fm), fc + 2 * fm}) {
    SCOPED_TRACE(f);
    EXPECT_GT(magnitude_at(steady, f, rate), carrier * 0.01);
  }
  // Nothing between them.
  for (double f : {330.0, 550.0, 770.0, 990.0, 1210.0}) {
    SCOPED_TRACE(f);
    EXPECT_LT(magnitude_at(steady, f, rate), carrier * 1e-4);
  }
}

TEST(FmModulation, AFullLevelModulatorShiftsTheCarrierByFourPeriods) {
  // The index at modulator level a (0..1) is 8 pi a, as the family's: the
  // first sideband over the carrier is J1/J0 of it.
  for (int tl : {32, 40, 48}) {
    SCOPED_TRACE(tl);
    const double index = 8 * 3.14159265358979323846 * std::pow(10.0, -0.75 * tl / 20);
    const auto sound = render(carrier_alone({{P::cmul, 4}, {P::mmul, 1}, {P::mtl, tl}}), 57, 1.2);
    const auto s = part(sound, 0.2, 1.2);
    const double got = magnitude_at(s, 1100, rate) / magnitude_at(s, 880, rate);
    EXPECT_NEAR(got, std::cyl_bessel_j(1.0, index) / std::cyl_bessel_j(0.0, index), 0.02);
  }
}

TEST(FmModulation, MoreModulatorLevelOrFeedbackSpreadsTheSpectrumFurther) {
  // A carrier well above the modulator, so that no sideband folds back over
  // 0 Hz: then the spectrum's spread grows with the depth of modulation.
  auto spread = [](Changes changes) {
    const VoiceData v = with(carrier_alone({{P::cmul, 12}, {P::mmul, 1}}), changes);
    return spectral_spread(part(render(v, 33, 0.7), 0.2, 0.7), rate);
  };
  double last = 0;
  for (int tl : {127, 60, 40, 30, 24, 20, 16, 12}) {
    SCOPED_TRACE(tl);
    const double s = spread({{P::mtl, tl}});
    EXPECT_GT(s, last * 1.05 + 1);
    last = s;
  }
  // The first steps are small, as the family's are: feedback 1 and 2 move the
  // spread by less than the modulator's nearest-entry reading does, so the
  // row is looked at from 3 on, each strictly more than the one before.
  last = spread({{P::mtl, 28}});
  for (int fb = 3; fb <= 7; ++fb) {
    SCOPED_TRACE(fb);
    const double s = spread({{P::fb, fb}, {P::mtl, 28}});
    EXPECT_GT(s, last);
    last = s;
  }
}

TEST(FmWaves, TheFourTablesHaveTheirShapes) {
  // The output carries no DC, so a wave without a negative half is centred on
  // zero too: it shows in a swing half the sine's, lopsided about zero.
  struct Case {
    int wave;
    double swing;  // peak to peak, in shares of the sine's
    bool lopsided;
    double strongest;  // partial, in multiples of the note
  };
  // The steady part of each wave's sound, past the note's start.
  auto steady = [](int wave) {
    const auto sound = render(carrier_alone({{P::csin, wave}}), 57, 0.7);
    const auto held = part(sound, 0.2, 0.7);
    return std::vector<float>(held.begin(), held.end());
  };
  const auto sine = steady(0);
  const auto [sine_lo, sine_hi] = std::minmax_element(sine.begin(), sine.end());
  const double sine_swing = *sine_hi - *sine_lo;
  for (Case c : {Case{0, 1, false, 1}, Case{1, 0.5, true, 1}, Case{2, 0.5, true, 2}, Case{3, 0.5, true, 2}}) {
    SCOPED_TRACE(c.wave);
    const auto s = steady(c.wave);
    const auto [lo, hi] = std::minmax_element(s.begin(), s.end());
    EXPECT_NEAR((*hi - *lo) / sine_swing, c.swing, 0.02);
    const double off_centre = std::fabs(*hi + *lo) / (*hi - *lo);  // 0 for a wave as deep as it is high
    if (c.lopsided) EXPECT_GT(off_centre, 0.2);
    else EXPECT_LT(off_centre, 0.02);
    double best = 0, best_k = 0;
    for (int k = 1; k <= 6; ++k) {
      const double m = magnitude_at(s, 220.0 * k, rate);
      if (m > best) best = m, best_k = k;
    }
    EXPECT_EQ(best_k, c.strongest);
  }
}

}  // namespace
