// Variations of a voice and the steps between two: the same for the same
// seed, every value within its range, the ends of a blend its sources.
#include "librarian/voice_variation.h"

#include <gtest/gtest.h>

#include <set>

#include "instrument/fm/voice_params.h"
#include "keyboard_files.h"

namespace {

using P = instrument::VoiceParam;
using instrument::VoiceData;

int get(const VoiceData& d, P p) { return instrument::field_value(d, p); }

// The form's ranges: total levels and the vibrato delay 0..99, the rest their width.
bool in_range(const VoiceData& d) { return get(d, P::mtl) <= 99 && get(d, P::ctl) <= 99 && get(d, P::vdt) <= 99; }

// A voice near the top of its ranges, so that moves meet the edges.
VoiceData edge_voice() {
  VoiceData d{};
  for (std::size_t i = 0; i < instrument::voice_param_count; ++i) {
    const auto p = static_cast<P>(i);
    instrument::set_field(d, p, static_cast<std::uint8_t>((1u << instrument::field_of(p).width) - 1));
  }
  instrument::set_field(d, P::mtl, 99);
  instrument::set_field(d, P::ctl, 0);
  instrument::set_field(d, P::vdt, 99);
  d[17] = 0x5A;  // bytes no parameter covers
  d[30] = 0x33;
  return d;
}

std::size_t moved(const VoiceData& a, const VoiceData& b) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < instrument::voice_param_count; ++i)
    n += get(a, static_cast<P>(i)) != get(b, static_cast<P>(i));
  return n;
}

TEST(Vary, TheSameSeedGivesTheSameVoicesAndAnotherOthers) {
  const VoiceData v = librarian_test::numbered_voice(3);
  const auto a = librarian::vary(v, 0.5, 42);
  EXPECT_EQ(a, librarian::vary(v, 0.5, 42));
  EXPECT_NE(a, librarian::vary(v, 0.5, 43));
  std::set<VoiceData> distinct(a.begin(), a.end());
  EXPECT_EQ(distinct.size(), 5u);
}

TEST(Vary, EveryVariationMovesWithinTheRangesAndKeepsTheRest) {
  for (const VoiceData& v : {edge_voice(), VoiceData{}, librarian_test::numbered_voice(9)}) {
    for (double amount : {0.01, 0.3, 1.0, 7.0}) {
      for (std::uint64_t seed : {0ull, 1ull, 0xFFFFFFFFFFFFFFFFull}) {
        for (const VoiceData& d : librarian::vary(v, amount, seed)) {
          SCOPED_TRACE(testing::Message() << "amount " << amount << " seed " << seed);
          EXPECT_TRUE(in_range(d));
          EXPECT_GE(moved(v, d), 1u);
          EXPECT_EQ(d[0], v[0]);
          EXPECT_EQ(d[17], v[17]);
          EXPECT_EQ(d[30], v[30]);
          // An attack that never starts stays so, and one that sounds keeps sounding.
          EXPECT_EQ(get(d, P::mar) == 0, get(v, P::mar) == 0);
          EXPECT_EQ(get(d, P::car) == 0, get(v, P::car) == 0);
        }
      }
    }
  }
}

TEST(Vary, TheAmountScalesTheMovesAndNoneGivesCopies) {
  const VoiceData v = librarian_test::numbered_voice(20);
  for (const VoiceData& d : librarian::vary(v, 0, 5)) EXPECT_EQ(d, v);
  auto spread = [&](double amount) {
    int total = 0;
    for (std::uint64_t seed = 0; seed < 20; ++seed)
      for (const VoiceData& d : librarian::vary(v, amount, seed))
        for (P p : {P::mtl, P::ctl, P::mar, P::car, P::md1r, P::cd1r}) total += std::abs(get(d, p) - get(v, p));
    return total;
  };
  EXPECT_LT(spread(0.1) * 3, spread(0.8));
}

TEST(Blend, TheEndsAreTheSourcesAndTheMiddleIsBetween) {
  VoiceData a = edge_voice(), b{};
  instrument::set_field(b, P::mtl, 20);
  instrument::set_field(b, P::car, 31);
  instrument::set_field(b, P::mdt1, 0x03);  // +3
  instrument::set_field(a, P::mdt1, 0x0D);  // -5
  b[17] = 0x11;
  const auto steps = librarian::blend(a, b);
  EXPECT_EQ(steps[0], a);
  EXPECT_EQ(steps[4], b);
  EXPECT_EQ(get(steps[1], P::mtl), 79);  // 99 - 79 * 0.25, rounded
  EXPECT_EQ(get(steps[2], P::mtl), 60);
  EXPECT_EQ(get(steps[3], P::mtl), 40);
  EXPECT_EQ(get(steps[2], P::car), 47);
  // A detune goes through its signed value: -5, -3, -1, +1, +3.
  EXPECT_EQ(get(steps[1], P::mdt1), 0x0B);
  EXPECT_EQ(get(steps[2], P::mdt1), 0x09);
  EXPECT_EQ(get(steps[3], P::mdt1), 0x01);
  // Switches and wave tables change at the half; so do the uncovered bits.
  EXPECT_EQ(get(steps[1], P::v), 1);
  EXPECT_EQ(get(steps[2], P::v), 0);
  EXPECT_EQ(get(steps[1], P::msin), 3);
  EXPECT_EQ(get(steps[2], P::msin), 0);
  EXPECT_EQ(steps[1][17], a[17]);
  EXPECT_EQ(steps[3][17], b[17]);
  for (const VoiceData& d : steps) EXPECT_TRUE(in_range(d));
}

}  // namespace
