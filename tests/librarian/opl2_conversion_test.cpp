// The OPL2 conversion, parameter by parameter: ratios, levels in dB, times in
// seconds on each chip's own time base, and the marks of what cannot come.
#include <gtest/gtest.h>

#include <cmath>

#include "instrument/fm/fm_operator.h"
#include "instrument/fm/fm_tables.h"
#include "librarian/opl2_instrument.h"

namespace {

using librarian::convert_opl2;
using librarian::Opl2Instrument;
using librarian::Opl2Operator;
using P = instrument::VoiceParam;
namespace fm = instrument::fm;

int get(const instrument::VoiceData& d, P p) { return instrument::field_value(d, p); }

// A carrier alone, sustaining, at full level: the modulator silent.
Opl2Instrument plain() {
  Opl2Instrument i;
  i.modulator = {0x21, 0x3F, 0xF0, 0x0F, 0};
  i.carrier = {0x21, 0x00, 0xF0, 0x0F, 0};
  return i;
}

TEST(Opl2Pitch, MultiplesBecomeTheRatiosTheChipPlays) {
  const int expected[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};
  for (int m = 0; m < 16; ++m) {
    Opl2Instrument i = plain();
    i.modulator.characteristic = static_cast<std::uint8_t>(0x20 | m);
    i.carrier.characteristic = static_cast<std::uint8_t>(0x20 | (15 - m));
    const auto d = convert_opl2(i).data;
    EXPECT_EQ(get(d, P::mmul), expected[m]) << m;
    EXPECT_EQ(get(d, P::cmul), expected[15 - m]) << m;
  }
}

TEST(Opl2Pitch, WholeOctavesOfNoteOffsetGoIntoBothMultiplesWhereTheyFit) {
  struct Case {
    int offset, mod_mult, car_mult;  // OPL2 MULT values
    int mmul, cmul;                  // the keyboard's
    std::vector<std::string> marks;
  };
  const std::vector<Case> cases{
      {0, 1, 2, 1, 2, {}},
      {12, 1, 2, 2, 4, {}},
      {-12, 2, 1, 1, 0, {}},                               // x1 becomes one half
      {24, 0, 1, 2, 4, {}},                                // one half, two octaves up
      {-12, 1, 0, 1, 0, {"note offset -12 not carried"}},  // no quarter
      {12, 8, 1, 8, 1, {"note offset +12 not carried"}},   // no x16
      {-12, 3, 2, 3, 2, {"note offset -12 not carried"}},  // no x1.5
      {7, 1, 1, 1, 1, {"note offset +7 not carried"}},
      {-5, 1, 1, 1, 1, {"note offset -5 not carried"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    Opl2Instrument i = plain();
    i.modulator.characteristic = static_cast<std::uint8_t>(0x20 | c.mod_mult);
    i.carrier.characteristic = static_cast<std::uint8_t>(0x20 | c.car_mult);
    i.note_offset = c.offset;
    const auto conv = convert_opl2(i);
    EXPECT_EQ(get(conv.data, P::mmul), c.mmul);
    EXPECT_EQ(get(conv.data, P::cmul), c.cmul);
    EXPECT_EQ(conv.marks, c.marks);
  }
}

TEST(Opl2Levels, KeyScaleLevelPutsItsMiddleCPartIntoTheLevelAndItsSlopeAboveIt) {
  // KSL bits: 01 3.0 dB an octave (7 dB at middle C), 10 1.5 (3.5), 11 6.0 (14).
  const int level_steps[4] = {0, 9, 5, 19};
  const int slope_steps[4] = {0, 4, 2, 8};
  for (int ksl = 0; ksl < 4; ++ksl) {
    SCOPED_TRACE(ksl);
    Opl2Instrument i = plain();
    i.carrier.scale_level = static_cast<std::uint8_t>(ksl << 6 | 10);
    i.modulator.scale_level = static_cast<std::uint8_t>(ksl << 6 | 30);
    const auto d = convert_opl2(i).data;
    EXPECT_EQ(get(d, P::ctl), 10 + level_steps[ksl]);
    EXPECT_EQ(get(d, P::mtl), 30 + level_steps[ksl]);
    EXPECT_EQ(get(d, P::clkh), slope_steps[ksl]);
    EXPECT_EQ(get(d, P::mlkh), slope_steps[ksl]);
    EXPECT_EQ(get(d, P::clkl), 0);
    EXPECT_EQ(get(d, P::mlkl), 0);
    // The keyboard's own attenuation at middle C and an octave above, against
    // the OPL2's (the total level plus the slope from middle C on).
    const auto v = instrument::decode_voice(d);
    EXPECT_NEAR(fm::static_attenuation_db(v.carrier, 60),
                7.5 + 7.0 / 3 *
                          (ksl == 1   ? 3
                           : ksl == 2 ? 1.5
                                      : ksl * 2.0),
                0.4);
    EXPECT_NEAR(fm::static_attenuation_db(v.carrier, 72) - fm::static_attenuation_db(v.carrier, 60),
                ksl == 1   ? 3
                : ksl == 2 ? 1.5
                           : ksl * 2.0,
                0.01);
  }
}

// Times on the keyboard for its stored rates, on the key where the OPL2's are
// given: C# above middle C, the first of block 4.
constexpr int reference_key = 61;
double keyboard_attack(const instrument::VoiceData& d) {
  const auto v = instrument::decode_voice(d);
  return fm::attack_time_at(fm::effective_rates(v.carrier, reference_key, false).attack);
}
double keyboard_decay1(const instrument::VoiceData& d) {
  const auto v = instrument::decode_voice(d);
  return fm::decay_time_at(fm::effective_rates(v.carrier, reference_key, false).decay1);
}
double keyboard_decay2(const instrument::VoiceData& d) {
  const auto v = instrument::decode_voice(d);
  return fm::decay_time_at(fm::effective_rates(v.carrier, reference_key, false).decay2);
}
double keyboard_release(const instrument::VoiceData& d) {
  const auto v = instrument::decode_voice(d);
  return fm::decay_time_at(fm::effective_rates(v.carrier, reference_key, false).release);
}

TEST(Opl2Envelope, TheOpl2sOwnTimeBase) {
  // 96 dB at effective rate 4 in 39.28 s, an attack in 2.83 s, halving every
  // four; KSR 0 adds 2 in block 4 (block / 2), KSR 1 adds 8.
  EXPECT_NEAR(librarian::opl2_decay_time(1, false), 39.28 / (1.5), 1e-9);
  EXPECT_NEAR(librarian::opl2_decay_time(1, true), 39.28 / 4, 1e-9);
  EXPECT_NEAR(librarian::opl2_decay_time(5, false), 39.28 / (16 * 1.5), 1e-9);
  EXPECT_NEAR(librarian::opl2_attack_time(6, false), 2.83 / (32 * 1.5), 1e-9);
  EXPECT_EQ(librarian::opl2_attack_time(15, false), 0.0);
  EXPECT_EQ(librarian::opl2_attack_time(0, true), INFINITY);
  EXPECT_EQ(librarian::opl2_decay_time(0, false), INFINITY);
}

TEST(Opl2Envelope, EachRateBecomesTheKeyboardRateOfTheNearestTime) {
  for (bool ksr : {false, true}) {
    for (int r = 1; r <= 15; ++r) {
      SCOPED_TRACE(testing::Message() << "rate " << r << " ksr " << ksr);
      Opl2Instrument i = plain();
      i.carrier.characteristic = ksr ? 0x11 : 0x01;  // percussive: the second decay at the release rate
      i.carrier.attack_decay = static_cast<std::uint8_t>(r << 4 | r);
      i.carrier.sustain_release = static_cast<std::uint8_t>(0x40 | r);
      const auto d = convert_opl2(i).data;
      EXPECT_EQ(get(d, P::crks), ksr ? 2 : 0);
      const double decay = librarian::opl2_decay_time(r, ksr);
      // Up to the keyboard's fastest decay (96 dB in 6.7 ms) the times agree
      // to within the step between two of its rates; faster ones take it.
      const double fastest = fm::decay_time_at(fm::fastest_rate);
      if (decay > 1.2 * fastest) {
        EXPECT_NEAR(std::log(keyboard_decay1(d) / decay), 0, 0.12);
        EXPECT_NEAR(std::log(keyboard_decay2(d) / decay), 0, 0.12);
      } else {
        EXPECT_NEAR(keyboard_decay1(d), fastest, 1e-9);
      }
      // The 4-bit release rate is coarser: within a step of four rates.
      EXPECT_NEAR(std::log(keyboard_release(d) / std::max(decay, fm::decay_time_at(fm::release_rate(15) + 8))), 0, 0.5);
      // Attacks alike; those faster than the keyboard's fastest timed one
      // (half a millisecond) take it or the instant one.
      const double attack = librarian::opl2_attack_time(r, ksr);
      const double fastest_attack = fm::attack_time_at(fm::fastest_rate);
      if (attack == 0) EXPECT_EQ(keyboard_attack(d), 0.0);
      else if (attack > 1.2 * fastest_attack) EXPECT_NEAR(std::log(keyboard_attack(d) / attack), 0, 0.12);
      else EXPECT_LE(keyboard_attack(d), fastest_attack);
    }
  }
}

TEST(Opl2Envelope, RateZeroHoldsAndAttackFifteenIsInstant) {
  Opl2Instrument i = plain();
  i.carrier.attack_decay = 0xF0;
  i.carrier.sustain_release = 0x30;
  i.modulator.attack_decay = 0x00;
  auto d = convert_opl2(i).data;
  EXPECT_EQ(get(d, P::car), 63);
  EXPECT_EQ(get(d, P::cd1r), 0);
  EXPECT_EQ(get(d, P::mar), 0);  // never starts, as on the OPL2
  EXPECT_EQ(get(d, P::crr), 0);  // no endless release here: the slowest there is
  EXPECT_EQ(get(d, P::csrr), 0);
  EXPECT_EQ(get(d, P::s), 0);
}

TEST(Opl2Envelope, SustainingHoldsAtItsLevelAPercussiveOneDecaysOnAtItsReleaseRate) {
  Opl2Instrument i = plain();
  i.carrier.sustain_release = 0x57;
  i.carrier.characteristic = 0x21;
  auto d = convert_opl2(i).data;
  EXPECT_EQ(get(d, P::cd1l), 5);
  EXPECT_EQ(get(d, P::cd2r), 0);
  EXPECT_EQ(get(d, P::crr), 8);
  EXPECT_EQ(get(d, P::csrr), 8);
  i.carrier.characteristic = 0x01;
  d = convert_opl2(i).data;
  EXPECT_EQ(get(d, P::cd1l), 5);
  EXPECT_EQ(get(d, P::cd2r), 4 * 7 + 6);
  EXPECT_EQ(get(d, P::crr), 8);
}

TEST(Opl2Voice, FlagsFeedbackAndWavesCarryOver) {
  for (int fb = 0; fb < 8; ++fb) {
    Opl2Instrument i = plain();
    i.feedback_connection = static_cast<std::uint8_t>(fb << 1 | 0x30);  // with the OPL3's output bits
    i.modulator.wave = static_cast<std::uint8_t>(fb & 3);
    i.carrier.wave = static_cast<std::uint8_t>(0xFC | (3 - (fb & 3)));
    const auto conv = convert_opl2(i);
    EXPECT_EQ(get(conv.data, P::fb), fb);
    EXPECT_EQ(get(conv.data, P::msin), fb & 3);
    EXPECT_EQ(get(conv.data, P::csin), 3 - (fb & 3));
    EXPECT_TRUE(conv.marks.empty());
  }
  Opl2Instrument i = plain();
  auto d = convert_opl2(i).data;
  EXPECT_EQ(get(d, P::v) + get(d, P::pms) + get(d, P::ams) + get(d, P::mamen) + get(d, P::camen), 0);
  i.carrier.characteristic |= 0x40;  // VIB on one operator: the voice's vibrato, 7 cents
  i.modulator.characteristic |= 0x80;
  d = convert_opl2(i).data;
  EXPECT_EQ(get(d, P::v), 1);
  EXPECT_EQ(fm::vibrato_cents[static_cast<std::size_t>(get(d, P::pms))], 6.7);
  EXPECT_EQ(get(d, P::vdt), 0);
  EXPECT_EQ(get(d, P::mamen), 1);
  EXPECT_EQ(get(d, P::camen), 0);
  EXPECT_EQ(fm::tremolo_db[static_cast<std::size_t>(get(d, P::ams))], 1.4);
}

TEST(Opl2Voice, AnAdditiveInstrumentBecomesLightFmAroundItsLouderOperatorAndIsMarked) {
  const int light = static_cast<int>(std::lround(20 * std::log10(fm::modulation_radians / 2) / 0.75));
  Opl2Instrument i = plain();
  i.feedback_connection = 0x0B;  // FB 5, additive
  i.modulator = {0x22, 0x08, 0xF2, 0x14, 1};
  i.carrier = {0x21, 0x10, 0xA4, 0x26, 2};
  auto conv = convert_opl2(i);
  EXPECT_EQ(conv.marks, std::vector<std::string>{"additive"});
  // The modulator is the louder: it carries, the other modulates lightly.
  EXPECT_EQ(get(conv.data, P::cmul), 2);
  EXPECT_EQ(get(conv.data, P::csin), 1);
  EXPECT_EQ(get(conv.data, P::ctl), 8);
  EXPECT_EQ(get(conv.data, P::mmul), 1);
  EXPECT_EQ(get(conv.data, P::msin), 2);
  EXPECT_EQ(get(conv.data, P::mtl), 16 - 8 + light);
  EXPECT_EQ(get(conv.data, P::fb), 0);  // the feedback was the new carrier's
  std::swap(i.modulator.scale_level, i.carrier.scale_level);
  conv = convert_opl2(i);
  EXPECT_EQ(get(conv.data, P::cmul), 1);
  EXPECT_EQ(get(conv.data, P::ctl), 8);
  EXPECT_EQ(get(conv.data, P::mtl), 16 - 8 + light);
  EXPECT_EQ(get(conv.data, P::fb), 5);
}

TEST(Opl2Voice, WhatAnEntryOfItsBankIsIsMarked) {
  Opl2Instrument i = plain();
  i.percussion = true;
  i.percussion_key = 38;
  i.fixed_pitch = true;
  i.fixed_note = 60;
  i.second_voice = true;
  EXPECT_EQ(convert_opl2(i).marks,
            (std::vector<std::string>{"percussion", "fixed note 60 not carried", "second voice not carried"}));
}

}  // namespace
