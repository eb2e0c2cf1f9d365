#include "librarian/opl2_instrument.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>

#include "instrument/fm/fm_operator.h"
#include "instrument/fm/fm_tables.h"
#include "librarian/opl2_tables.h"

namespace librarian {

namespace {

using instrument::VoiceParam;
using P = VoiceParam;
namespace fm = instrument::fm;

constexpr double never = std::numeric_limits<double>::infinity();
// A modulator's level means the same depth on both chips, so it is carried as it is.
static_assert(opl2::modulation_radians == fm::modulation_radians);
// Times are compared on the first key of the octave above middle C, C#: there
// the keyboard's key code (16) and the OPL2's block (4) both begin, and the
// two rate scalings count alike up through the octave and the one below.
constexpr int reference_key = fm::scaling_middle_key + 1;
constexpr int keyboard_level_top = 99;  // the form's range of total levels
constexpr int keyboard_multiple_top = 15;
constexpr int keyboard_short_rate_top = 15;
// KSR 1 counts two steps an octave, as the keyboard's rate scaling 2 does.
constexpr std::uint8_t rate_scale_for_ksr = 2;
constexpr int octave = 12;

int opl2_boost(bool ksr) { return ksr ? 2 * opl2::reference_block : opl2::reference_block / 2; }

// How many times faster than the reference rate an effective rate runs.
double opl2_speed(int effective) {
  const int r = std::min(effective, opl2::fastest_rate);
  const int group = r / opl2::rates_per_halving - opl2::reference_rate / opl2::rates_per_halving;
  const int low = r % opl2::rates_per_halving;
  return std::exp2(group) * (1.0 + static_cast<double>(low) / opl2::rates_per_halving);
}

int opl2_effective(int rate, bool ksr) {
  return std::min(opl2::highest_rate, rate * opl2::rates_per_halving + opl2_boost(ksr));
}

// The keyboard's times on the reference key for a stored rate under a rate scaling.
int keyboard_boost(int rate_scale) { return fm::key_code(reference_key) >> (fm::rate_scale_shift_base - rate_scale); }
int keyboard_effective(int rate, int rate_scale) {
  return std::min(fm::highest_rate, rate + keyboard_boost(rate_scale));
}

double keyboard_attack_time(int rate, int rate_scale) {
  if (rate == 0) return never;
  return fm::attack_time_at(keyboard_effective(rate, rate_scale));  // 0: instant
}
double keyboard_decay_time(int rate, int rate_scale) {
  if (rate == 0) return never;
  return fm::decay_time_at(keyboard_effective(rate, rate_scale));
}
double keyboard_release_time(int rate, int rate_scale) {
  return fm::decay_time_at(std::min(fm::highest_rate, fm::release_rate(rate) + keyboard_boost(rate_scale)));
}

// The candidate whose time is nearest `target` by ratio; where several are as
// near, the fastest (they are all the fastest there is). A target of `never`
// takes the first candidate, an instant one (0) the fastest.
template <typename TimeOf>
std::uint8_t nearest_rate(double target, int first, int last, TimeOf time_of) {
  if (target == never) return static_cast<std::uint8_t>(first);
  int best = first;
  double best_error = never;
  for (int r = first; r <= last; ++r) {
    const double t = time_of(r);
    double error;
    if (target == 0 || t == 0) error = (target == t) ? 0 : never;
    else if (t == never) error = never;
    else error = std::fabs(std::log(t / target));
    if (error <= best_error) {
      best_error = error;
      best = r;
    }
  }
  if (target == 0 && best_error == never) best = last;  // no instant candidate: the fastest
  return static_cast<std::uint8_t>(best);
}

template <std::size_t N>
std::uint8_t nearest_index(const std::array<double, N>& table, double value, std::size_t from = 0) {
  std::size_t best = from;
  for (std::size_t i = from; i < N; ++i)
    if (std::fabs(table[i] - value) < std::fabs(table[best] - value)) best = i;
  return static_cast<std::uint8_t>(best);
}

struct OperatorFields {
  P multiple, total_level, scale_low, scale_high, rate_scale, attack, decay1, decay2, decay1_level, release,
      sustain_release, amp_mod, wave;
};
constexpr OperatorFields modulator_fields{P::mmul, P::mtl,  P::mlkl, P::mlkh, P::mrks,  P::mar, P::md1r,
                                          P::md2r, P::md1l, P::mrr,  P::msrr, P::mamen, P::msin};
constexpr OperatorFields carrier_fields{P::cmul, P::ctl,  P::clkl, P::clkh, P::crks,  P::car, P::cd1r,
                                        P::cd2r, P::cd1l, P::crr,  P::csrr, P::camen, P::csin};

// Total level and key scale level together, in 0.75 dB steps at middle C.
int attenuation_steps(const Opl2Operator& op) {
  const double slope = opl2::ksl_db_per_octave[op.scale_level >> opl2::ksl_shift];
  const double at_middle_c = slope * opl2::ksl_octaves_at_middle_c;
  return static_cast<int>(op.scale_level & opl2::tl_mask) +
         static_cast<int>(std::lround(at_middle_c / opl2::total_level_step_db));
}

std::uint8_t keyboard_multiple(double ratio) {
  if (ratio == fm::half_multiple) return 0;
  return static_cast<std::uint8_t>(std::lround(ratio));
}

bool keyboard_has_ratio(double ratio) {
  return ratio == fm::half_multiple || (ratio >= 1 && ratio <= keyboard_multiple_top && ratio == std::floor(ratio));
}

std::uint8_t level(int steps) { return static_cast<std::uint8_t>(std::clamp(steps, 0, keyboard_level_top)); }

// Everything of one operator but its total level, which depends on its role.
void put_operator(instrument::VoiceData& d, const OperatorFields& f, const Opl2Operator& op, double ratio) {
  auto set = [&d](P p, int v) { instrument::set_field(d, p, static_cast<std::uint8_t>(v)); };
  const bool ksr = (op.characteristic & opl2::ksr_bit) != 0;
  const int rs = ksr ? rate_scale_for_ksr : 0;
  const int ar = op.attack_decay >> opl2::rate_shift, dr = op.attack_decay & opl2::rate_mask;
  const int sl = op.sustain_release >> opl2::rate_shift, rr = op.sustain_release & opl2::rate_mask;
  const bool sustaining = (op.characteristic & opl2::egt_bit) != 0;

  set(f.multiple, keyboard_multiple(ratio));
  const double slope = opl2::ksl_db_per_octave[op.scale_level >> opl2::ksl_shift];
  set(f.scale_low, 0);  // below middle C the OPL2 grows louder: the keyboard's scaling only attenuates
  set(f.scale_high, static_cast<int>(std::lround(slope / fm::scaling_db_per_octave_step)));
  set(f.rate_scale, rs);
  set(f.attack, nearest_rate(opl2_attack_time(ar, ksr), 0, fm::highest_rate,
                             [rs](int r) { return keyboard_attack_time(r, rs); }));
  set(f.decay1,
      nearest_rate(opl2_decay_time(dr, ksr), 0, fm::highest_rate, [rs](int r) { return keyboard_decay_time(r, rs); }));
  set(f.decay1_level, sl);
  // A sustaining envelope holds at its sustain level; a percussive one decays on at its release rate.
  set(f.decay2, sustaining ? 0 : nearest_rate(opl2_decay_time(rr, ksr), 0, fm::highest_rate, [rs](int r) {
        return keyboard_decay_time(r, rs);
      }));
  const std::uint8_t release = nearest_rate(opl2_decay_time(rr, ksr), 0, keyboard_short_rate_top,
                                            [rs](int r) { return keyboard_release_time(r, rs); });
  set(f.release, release);
  set(f.sustain_release, release);
  set(f.amp_mod, (op.characteristic & opl2::am_bit) ? 1 : 0);
  set(f.wave, op.wave & opl2::wave_mask);
}

std::string signed_text(int n) { return (n > 0 ? "+" : "") + std::to_string(n); }

}  // namespace

double opl2_attack_time(int rate, bool ksr) {
  if (rate == 0) return never;
  const int e = opl2_effective(rate, ksr);
  if (e >= opl2::fastest_rate) return 0;
  return opl2::reference_attack_s / opl2_speed(e);
}

double opl2_decay_time(int rate, bool ksr) {
  if (rate == 0) return never;
  return opl2::reference_decay_s / opl2_speed(opl2_effective(rate, ksr));
}

Conversion convert_opl2(const Opl2Instrument& in) {
  Conversion out;
  instrument::VoiceData& d = out.data;
  auto set = [&d](P p, int v) { instrument::set_field(d, p, static_cast<std::uint8_t>(v)); };
  auto mark = [&out](std::string m) { out.marks.push_back(std::move(m)); };

  Opl2Operator mod = in.modulator, car = in.carrier;
  double mod_ratio = opl2::multiple_ratio[mod.characteristic & opl2::mult_mask];
  double car_ratio = opl2::multiple_ratio[car.characteristic & opl2::mult_mask];

  // Whole octaves of note offset go into both ratios where both stay in range.
  if (in.note_offset != 0) {
    const bool octaves = in.note_offset % octave == 0;
    const double factor = std::exp2(in.note_offset / octave);
    if (octaves && keyboard_has_ratio(mod_ratio * factor) && keyboard_has_ratio(car_ratio * factor)) {
      mod_ratio *= factor;
      car_ratio *= factor;
    } else {
      mark("note offset " + signed_text(in.note_offset) + " not carried");
    }
  }

  int feedback = (in.feedback_connection >> opl2::feedback_shift) & opl2::feedback_mask;
  int mod_steps = attenuation_steps(mod), car_steps = attenuation_steps(car);
  if (in.feedback_connection & opl2::connection_bit) {
    // Both operators sound on the OPL2. Here the louder one is the carrier and
    // the other modulates it lightly: its partials come back as sidebands of
    // about the strength it had.
    mark("additive");
    if (mod_steps < car_steps) {
      std::swap(mod, car);
      std::swap(mod_ratio, car_ratio);
      std::swap(mod_steps, car_steps);
      feedback = 0;  // it belonged to the operator that now carries
    }
    const double light_db = 20 * std::log10(fm::modulation_radians / 2);
    mod_steps = mod_steps - car_steps + static_cast<int>(std::lround(light_db / fm::total_level_step_db));
  }

  put_operator(d, modulator_fields, mod, mod_ratio);
  put_operator(d, carrier_fields, car, car_ratio);
  set(P::mtl, level(mod_steps));
  set(P::ctl, level(car_steps));
  set(P::fb, nearest_index(fm::feedback_radians, opl2::feedback_radians[static_cast<std::size_t>(feedback)]));

  const bool vibrato = ((mod.characteristic | car.characteristic) & opl2::vib_bit) != 0;
  set(P::v, vibrato ? 1 : 0);
  set(P::pms, vibrato ? nearest_index(fm::vibrato_cents, opl2::vibrato_cents, 1) : 0);
  const bool tremolo = ((mod.characteristic | car.characteristic) & opl2::am_bit) != 0;
  set(P::ams, tremolo ? nearest_index(fm::tremolo_db, opl2::tremolo_db, 1) : 0);

  if (in.percussion) mark("percussion");
  if (in.fixed_pitch) mark("fixed note " + std::to_string(in.fixed_note) + " not carried");
  if (in.second_voice) mark("second voice not carried");
  return out;
}

}  // namespace librarian
