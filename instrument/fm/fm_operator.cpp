#include "instrument/fm/fm_operator.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "instrument/fm/fm_tables.h"

namespace instrument::fm {

double key_frequency(int key) {
  return tuning_a4_hz * std::exp2(static_cast<double>(key - tuning_a4_key) / keys_per_octave);
}

int key_code(int key) {
  // MIDI 60 is C4; the family's octave 4 runs from C#4 to C5.
  int octave = key / keys_per_octave - 1;
  const int note = key % keys_per_octave;
  const int quarter = note == 0 ? key_code_per_octave - 1 : (note - 1) / keys_per_key_code;
  if (note == 0) --octave;
  return std::clamp(octave * key_code_per_octave + quarter, 0, highest_key_code);
}

double detune_hz(std::uint8_t detune, int code) {
  const int size = detune & detune_size_mask;
  if (size == 0) return 0;
  const auto kc = static_cast<std::size_t>(std::clamp(code, 0, highest_key_code));
  const double units = size <= detune_table_sizes
                           ? detune_units[static_cast<std::size_t>(size - 1)][kc]
                           : std::round(detune_units[detune_table_sizes - 1][kc] * size / double{detune_table_sizes});
  const double hz = units * detune_unit_hz;
  return (detune & detune_sign_bit) ? -hz : hz;
}

OperatorPitch operator_pitch(const OperatorParams& p, int key) {
  const double multiple = p.multiple == 0 ? half_multiple : static_cast<double>(p.multiple);
  const double coarse = p.coarse ? std::exp2(coarse_cents / cents_per_octave) : 1.0;
  return OperatorPitch{coarse * multiple, detune_hz(p.detune, key_code(key)) * multiple};
}

double static_attenuation_db(const OperatorParams& p, int key) {
  const double octaves = static_cast<double>(key - scaling_middle_key) / keys_per_octave;
  const int depth = octaves > 0 ? p.scale_high : p.scale_low;
  return total_level_step_db * p.total_level + scaling_db_per_octave_step * depth * std::fabs(octaves);
}

double decay1_level_db(std::uint8_t level) {
  return level >= lowest_decay_level ? lowest_decay_level_db : decay_level_step_db * level;
}

namespace {

std::uint8_t scaled(int rate, int boost) {
  if (rate == 0) return 0;
  return static_cast<std::uint8_t>(std::min(highest_rate, rate + boost));
}

}  // namespace

EnvelopeRates effective_rates(const OperatorParams& p, int key, bool sustain) {
  const int boost = key_code(key) >> (rate_scale_shift_base - p.rate_scale);
  const int release = sustain ? p.sustain_release : p.release;
  EnvelopeRates r;
  r.attack = scaled(p.attack, boost);
  r.decay1 = scaled(p.decay1, boost);
  r.decay2 = scaled(p.decay2, boost);
  r.release = scaled(release_rate(release), boost);
  r.decay1_level_db = decay1_level_db(p.decay1_level);
  return r;
}

namespace {

constexpr std::uint64_t double_exponent_bias = 1023;
constexpr unsigned double_exponent_shift = 52;

}  // namespace

float gain_of_db(double db) {
  if (db >= silence_db) return 0.0f;
  if (db <= 0) return 1.0f;  // no level is above full
  // 10^(-db/20) = 2^-x; x = whole halvings + a share of one below 1.
  const double x = db * (1.0 / 6.020599913279624);
  const double whole = std::floor(x);
  const double t = (x - whole) * -0.6931471805599453;  // ln of 2^-(x - whole), in (-ln 2, 0]
  // e^t by its series to t^7: below a float's last bit over this range.
  double e = 1.0 / 5040;
  e = e * t + 1.0 / 720;
  e = e * t + 1.0 / 120;
  e = e * t + 1.0 / 24;
  e = e * t + 1.0 / 6;
  e = e * t + 0.5;
  e = e * t + 1.0;
  e = e * t + 1.0;
  // Times 2^-whole, made from its exponent bits: exact, as a scaling by a
  // power of two is, and far cheaper than a library call.
  const auto halvings = static_cast<std::uint64_t>(whole);
  return static_cast<float>(e * std::bit_cast<double>((double_exponent_bias - halvings) << double_exponent_shift));
}

std::uint32_t phase_increment(double cycles) {
  if (cycles >= 1 || cycles < 0) cycles -= std::floor(cycles);
  return static_cast<std::uint32_t>(cycles * 4294967296.0);
}

void Operator::start(const OperatorParams& p, const LevelTargets& levels, std::uint32_t phase0) {
  phase = phase0;
  envelope.start();
  static_db = levels.static_db;
  tremolo_db = levels.tremolo_db;
  gain = 0;
  gain_step = 0;
  rising = true;
  wave_index = p.wave;
  wave = &wave_table(p.wave);
  old_wave = wave;
  blend = 1.0f;
}

void Operator::control(std::uint8_t wave_wanted, const EnvelopeRates& rates, const LevelTargets& to,
                       const ControlStep& step, int samples) {
  if (wave_wanted != wave_index) {
    // Mid-crossfade the old wave is dropped where it is: a second change
    // within a few milliseconds is rare and at worst shortens a fade.
    old_wave = wave;
    wave_index = wave_wanted;
    wave = &wave_table(wave_wanted);
    blend = 0.0f;
    blend_step = step.wave_step;
  }
  const bool at_top = rising && envelope.stage() == EnvelopeStage::decay1;
  const double env_db = at_top ? envelope.level_db() : envelope.step(rates, *step.steps);
  static_db += (to.static_db - static_db) * step.glide;
  tremolo_db += (to.tremolo_db - tremolo_db) * step.glide;
  const double att = env_db + static_db + tremolo_db * to.lfo_unit + to.constant_db;
  const float target = gain_of_db(att);
  const float limit = step.max_gain_step * static_cast<float>(samples);
  const float want = target - gain;
  // The rise is over once these samples reach the top.
  if (rising && envelope.stage() != EnvelopeStage::attack && want <= limit) rising = false;
  gain_step = std::clamp(want, -limit, limit) / static_cast<float>(samples);
}

}  // namespace instrument::fm
