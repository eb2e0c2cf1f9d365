// Converted instruments played by the FM engine: the pitch, level, spectrum
// and envelope times their OPL2 registers promise, measured on the sound.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <numeric>

#include "fm_test_voice.h"
#include "librarian/opl2_instrument.h"
#include "sound_measure.h"

namespace {

using librarian::Opl2Instrument;
using namespace sound_test;

// A carrier alone: the modulator never starts (AR 0), so only the carrier's
// registers sound.
Opl2Instrument carrier_alone(std::uint8_t c20, std::uint8_t c40, std::uint8_t c60, std::uint8_t c80) {
  Opl2Instrument i;
  i.modulator = {0x01, 0x00, 0x00, 0x0F, 0};
  i.carrier = {c20, c40, c60, c80, 0};
  return i;
}

std::vector<float> play(const Opl2Instrument& i, int key, double seconds, double off = -1) {
  return fm_test::render(librarian::convert_opl2(i).data, key, seconds, off);
}

double hz_of(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }

double rms_db(std::span<const float> s) {
  return 10 * std::log10(std::inner_product(s.begin(), s.end(), s.begin(), 0.0) / static_cast<double>(s.size()));
}

TEST(ConvertedSound, PitchIsTheOpl2sRatioOfTheNote) {
  struct Case {
    std::uint8_t mult;
    int note_offset;
    double ratio;
  };
  for (const Case& c :
       {Case{0x01, 0, 1}, {0x00, 0, 0.5}, {0x0B, 0, 10}, {0x0D, 0, 12}, {0x0E, 0, 15}, {0x02, -12, 1}, {0x01, 24, 4}}) {
    SCOPED_TRACE(testing::Message() << "MULT " << int{c.mult} << " offset " << c.note_offset);
    Opl2Instrument i = carrier_alone(static_cast<std::uint8_t>(0x20 | c.mult), 0x00, 0xF0, 0x0F);
    i.modulator.characteristic = c.mult;  // the same ratio, so that an octave of offset fits both
    i.note_offset = c.note_offset;
    const auto s = play(i, 45, 0.6);
    const double want = hz_of(45) * c.ratio;
    EXPECT_NEAR(cents(peak_hz(fm_test::part(s, 0.1, 0.6), fm_test::rate, want * 0.9, want * 1.1), want), 0, 1.0);
  }
}

TEST(ConvertedSound, LevelsAreTheOpl2sTotalAndKeyScaleLevels) {
  const double full = rms_db(fm_test::part(play(carrier_alone(0x21, 0x00, 0xF0, 0x0F), 72, 0.5), 0.1, 0.5));
  struct Case {
    std::uint8_t c40;
    int key;
    double db;  // below full, on the OPL2
  };
  // TL 16: 12 dB; KSL 3.0 dB an octave: 7 dB at middle C, 10 an octave above;
  // 6.0: 14 and 20.
  for (const Case& c :
       {Case{0x10, 72, 12}, {0x40, 60, 7}, {0x40, 72, 10}, {0xC0, 60, 14}, {0xC0, 72, 20}, {0x48, 72, 16}}) {
    SCOPED_TRACE(testing::Message() << std::hex << int{c.c40} << std::dec << " key " << c.key);
    const auto s = play(carrier_alone(0x21, c.c40, 0xF0, 0x0F), c.key, 0.5);
    const double reference =
        c.key == 72 ? full : rms_db(fm_test::part(play(carrier_alone(0x21, 0, 0xF0, 0x0F), c.key, 0.5), 0.1, 0.5));
    EXPECT_NEAR(reference - rms_db(fm_test::part(s, 0.1, 0.5)), c.db, 0.7);
  }
}

// The first sideband against the carrier is J1(index) / J0(index).
double bessel(int n, double x) {
  double sum = 0, term = std::pow(x / 2, n) / std::tgamma(n + 1);
  for (int k = 0; k < 30; ++k) {
    sum += term;
    term *= -(x / 2) * (x / 2) / ((k + 1) * (k + 1 + n));
  }
  return sum;
}

TEST(ConvertedSound, TheModulatorsLevelGivesTheOpl2sModulationIndex) {
  // Carrier x1, modulator x7: the first sidebands at 6 and 8 times the note
  // stand apart from everything else.
  for (int tl : {40, 30}) {
    SCOPED_TRACE(tl);
    Opl2Instrument i = carrier_alone(0x21, 0x00, 0xF0, 0x0F);
    i.modulator = {0x27, static_cast<std::uint8_t>(tl), 0xF0, 0x0F, 0};
    const double index = 8 * std::numbers::pi * std::pow(10.0, -0.75 * tl / 20);  // the OPL2's
    const auto sound = play(i, 45, 0.6);
    const auto s = fm_test::part(sound, 0.1, 0.6);
    const double f = hz_of(45);
    const double ratio = magnitude_at(s, 8 * f, fm_test::rate) / magnitude_at(s, f, fm_test::rate);
    EXPECT_NEAR(ratio, bessel(1, index) / bessel(0, index), 0.05 * bessel(1, index) / bessel(0, index));
  }
}

TEST(ConvertedSound, AnAdditiveInstrumentsQuieterOperatorSoundsAtItsStrength) {
  // On the OPL2: x2 at full level plus x1 12 dB below. Here the louder carries
  // and the other modulates it lightly: the sideband at x1 comes at the
  // strength the quieter operator had, a quarter of the louder.
  Opl2Instrument i = carrier_alone(0x22, 0x00, 0xF0, 0x0F);
  i.modulator = {0x21, 16, 0xF0, 0x0F, 0};
  i.feedback_connection = 0x01;
  const auto sound = play(i, 45, 0.6);
  const auto s = fm_test::part(sound, 0.1, 0.6);
  const double f = hz_of(45);
  const double ratio = magnitude_at(s, f, fm_test::rate) / magnitude_at(s, 2 * f, fm_test::rate);
  EXPECT_NEAR(ratio, std::pow(10.0, -12.0 / 20), 0.1 * std::pow(10.0, -12.0 / 20));
}

constexpr std::size_t ms = 48;
std::vector<double> levels_of(const std::vector<float>& s) { return envelope_db(s, ms, 4 * ms); }
double seconds_of(long at) { return static_cast<double>(at) * ms / fm_test::rate; }

TEST(ConvertedSound, EnvelopeTimesAreTheOpl2s) {
  // In block 4 (C# above middle C): attack 6, silence to full in 59 ms; decay 5 down to SL 4
  // (12 dB): 12/96 of 1.64 s; it holds (EGT 1) until key-off at 1 s; then
  // release 7: 30 dB more in 30/96 of 0.41 s.
  const double attack = librarian::opl2_attack_time(6, false);
  const double decay = librarian::opl2_decay_time(5, false) * 12 / 96;
  const double release = librarian::opl2_decay_time(7, false) * 30 / 96;
  ASSERT_NEAR(attack, 0.059, 0.001);
  const auto s = play(carrier_alone(0x21, 0x00, 0x65, 0x47), 61, 1.0 + release * 2 + 0.1, 1.0);
  const auto levels = levels_of(s);
  const long top = static_cast<long>(std::max_element(levels.begin(), levels.begin() + 300) - levels.begin());
  const double full = levels[static_cast<std::size_t>(top)];
  EXPECT_NEAR(seconds_of(first_window(levels, full - 0.5, false)), attack, attack * 0.12);
  const long down = first_window(levels, full - 11.5, true, static_cast<std::size_t>(top));
  EXPECT_NEAR(seconds_of(down - top), decay, decay * 0.1);
  EXPECT_NEAR(levels[900], full - 12, 0.5);  // held
  const long from = first_window(levels, full - 13, true, 1000);
  const long to = first_window(levels, full - 42, true, 1000);
  EXPECT_NEAR(seconds_of(from), 1.0, 0.01);
  EXPECT_NEAR(seconds_of(to - from), release * 29 / 30, release * 0.12);
}

TEST(ConvertedSound, APercussiveEnvelopeDecaysOnAtItsReleaseRateWhileHeld) {
  // EGT 0, decay 7 to SL 2 (6 dB), then on at RR 6: 30 dB in 30/96 of 0.82 s.
  const double on = librarian::opl2_decay_time(6, false) * 30 / 96;
  const auto s = play(carrier_alone(0x01, 0x00, 0xF7, 0x26), 61, 0.3 + on * 2);
  const auto levels = levels_of(s);
  const double full = levels[3];
  const long from = first_window(levels, full - 8, true);
  const long to = first_window(levels, full - 38, true);
  ASSERT_GE(to, 0);
  EXPECT_NEAR(seconds_of(to - from), on, on * 0.12);
}

}  // namespace
