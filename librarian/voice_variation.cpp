#include "librarian/voice_variation.h"

#include <algorithm>
#include <cmath>

namespace librarian {

namespace {

using instrument::VoiceData;
using P = instrument::VoiceParam;

// A small generator of our own, so that a seed gives the same voices on every
// compiler and library.
class SplitMix {
 public:
  explicit SplitMix(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double unit() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }  // [0, 1)
  int between(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1)); }

 private:
  std::uint64_t state_;
};

// How a parameter may move: numbers by steps within their range, a detune
// through its signed value, a choice (multiple, wave) now and then by one.
enum class Move : std::uint8_t { number, detune, choice };
struct Movable {
  P param;
  int top;
  Move move;
};

constexpr int level_top = 99;  // the form's range of total levels
constexpr int detune_top = 7;  // either way
constexpr int detune_sign = 0x08;

// clang-format off
constexpr std::array<Movable, 30> movable{{
    {P::mtl, level_top, Move::number}, {P::ctl, level_top, Move::number},
    {P::mar, 63, Move::number}, {P::car, 63, Move::number},
    {P::md1r, 63, Move::number}, {P::cd1r, 63, Move::number},
    {P::md2r, 63, Move::number}, {P::cd2r, 63, Move::number},
    {P::md1l, 15, Move::number}, {P::cd1l, 15, Move::number},
    {P::mrr, 15, Move::number}, {P::crr, 15, Move::number},
    {P::msrr, 15, Move::number}, {P::csrr, 15, Move::number},
    {P::mlkh, 15, Move::number}, {P::mlkl, 15, Move::number}, {P::clkh, 15, Move::number}, {P::clkl, 15, Move::number},
    {P::mrks, 3, Move::number}, {P::crks, 3, Move::number},
    {P::fb, 7, Move::number},
    {P::pms, 7, Move::number}, {P::ams, 3, Move::number},
    {P::mdt1, detune_top, Move::detune}, {P::cdt1, detune_top, Move::detune},
    {P::mmul, 15, Move::choice}, {P::cmul, 15, Move::choice},
    {P::msin, 3, Move::choice}, {P::csin, 3, Move::choice},
    {P::vdt, level_top, Move::number},
}};
// clang-format on

// Moves up to a quarter of a range at amount 1; a choice changes this seldom.
constexpr double widest_move = 0.25;
constexpr double move_share = 0.5;
constexpr double choice_share = 0.15;

int detune_value(int stored) { return (stored & detune_sign) ? -(stored & detune_top) : (stored & detune_top); }
int detune_stored(int value) { return value < 0 ? (detune_sign | -value) : value; }

int get(const VoiceData& d, P p) { return instrument::field_value(d, p); }
void put(VoiceData& d, P p, int v) { instrument::set_field(d, p, static_cast<std::uint8_t>(v)); }

// Rate 0 has a meaning of its own (an attack that never starts, a decay that
// holds): a move keeps a rate on its side of it.
bool keeps_zero(P p) { return p == P::mar || p == P::car; }

bool move_one(VoiceData& d, const Movable& m, double amount, SplitMix& rng, bool forced) {
  const int now = m.move == Move::detune ? detune_value(get(d, m.param)) : get(d, m.param);
  const int lo = m.move == Move::detune ? -m.top : (keeps_zero(m.param) && now > 0 ? 1 : 0);
  const int hi = (keeps_zero(m.param) && now == 0) ? 0 : m.top;
  if (lo == hi) return false;
  int span = 1;
  if (m.move != Move::choice) span = std::max(1, static_cast<int>(std::lround(amount * widest_move * (hi - lo))));
  const double chance = m.move == Move::choice ? choice_share * amount : move_share;
  if (!forced && rng.unit() >= chance) return false;
  int step = rng.between(1, span) * (rng.next() & 1 ? 1 : -1);
  int next = std::clamp(now + step, lo, hi);
  if (next == now) next = std::clamp(now - step, lo, hi);
  if (next == now) return false;
  put(d, m.param, m.move == Move::detune ? detune_stored(next) : next);
  return true;
}

// Blending: a number in proportion, a switch at the half.
bool is_switch(P p) {
  return p == P::mamen || p == P::camen || p == P::mdt2 || p == P::cdt2 || p == P::msin || p == P::csin || p == P::v ||
         p == P::s;
}
bool is_detune(P p) { return p == P::mdt1 || p == P::cdt1; }

}  // namespace

std::array<VoiceData, variation_count> vary(const VoiceData& voice, double amount, std::uint64_t seed) {
  amount = std::clamp(amount, 0.0, 1.0);
  std::array<VoiceData, variation_count> out;
  for (std::size_t k = 0; k < out.size(); ++k) {
    VoiceData d = voice;
    if (amount > 0) {
      SplitMix rng(seed * 0x100000001B3ull + k);
      bool moved = false;
      for (const Movable& m : movable) moved = move_one(d, m, amount, rng, false) || moved;
      // Every variation differs from its source.
      for (std::size_t tries = 0; !moved && tries < movable.size(); ++tries)
        moved = move_one(d, movable[rng.next() % movable.size()], amount, rng, true);
    }
    out[k] = d;
  }
  return out;
}

std::array<VoiceData, variation_count> blend(const VoiceData& a, const VoiceData& b) {
  std::array<VoiceData, variation_count> out;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const double t = static_cast<double>(k) / (out.size() - 1);
    // The bits no parameter covers, and the switches, from the nearer end.
    VoiceData d = t < 0.5 ? a : b;
    if (k != 0 && k != out.size() - 1) {
      for (std::size_t i = 0; i < instrument::voice_param_count; ++i) {
        const auto p = static_cast<P>(i);
        if (is_switch(p)) continue;
        const bool signed_value = is_detune(p);
        const int x = signed_value ? detune_value(get(a, p)) : get(a, p);
        const int y = signed_value ? detune_value(get(b, p)) : get(b, p);
        const int v = static_cast<int>(std::lround(x + (y - x) * t));
        put(d, p, signed_value ? detune_stored(v) : v);
      }
    }
    out[k] = d;
  }
  return out;
}

}  // namespace librarian
