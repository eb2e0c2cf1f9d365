#include "instrument/fm/fm_operator.h"

#include <algorithm>
#include <cmath>

#include "instrument/fm/fm_tables.h"

namespace instrument::fm {

double key_frequency(int key) {
  return tuning_a4_hz * std::exp2(static_cast<double>(key - tuning_a4_key) / keys_per_octave);
}

double frequency_ratio(const OperatorParams& p) {
  double ratio = p.multiple == 0 ? half_multiple : static_cast<double>(p.multiple);
  double cents = detune_step_cents * (p.detune & detune_size_mask);
  if (p.detune & detune_sign_bit) cents = -cents;
  if (p.coarse) cents += coarse_cents;
  return ratio * std::exp2(cents / cents_per_octave);
}

double static_attenuation_db(const OperatorParams& p, int key) {
  const double octaves = static_cast<double>(key - scaling_middle_key) / keys_per_octave;
  const int depth = octaves > 0 ? p.scale_high : p.scale_low;
  return total_level_step_db * p.total_level + scaling_db_per_octave_step * depth * std::fabs(octaves);
}

int key_code(int key) {
  const int octave = key / keys_per_octave - 1;  // MIDI 60 is in octave 4
  const int code = octave * key_code_per_octave + (key % keys_per_octave) * key_code_per_octave / keys_per_octave;
  return std::clamp(code, 0, highest_key_code);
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
  r.decay1_level_db = decay_level_step_db * p.decay1_level;
  return r;
}

std::uint32_t phase_increment(double hz, double sample_rate) {
  double cycles = hz / sample_rate;
  cycles -= std::floor(cycles);  // above the sample rate it folds, as a sampled wave does
  return static_cast<std::uint32_t>(cycles * 4294967296.0);
}

void Operator::start(const OperatorParams& p, const LevelTargets& levels) {
  phase = 0;
  envelope.start();
  static_db = levels.static_db;
  tremolo_db = levels.tremolo_db;
  gain = 0;
  gain_step = 0;
  wave_index = p.wave;
  wave = &wave_table(p.wave);
  old_wave = wave;
  blend = 1.0f;
}

void Operator::control(const OperatorParams& p, const EnvelopeRates& rates, const LevelTargets& to,
                       const ControlStep& step) {
  if (p.wave != wave_index) {
    // Mid-crossfade the old wave is dropped where it is: a second change
    // within a few milliseconds is rare and at worst shortens a fade.
    old_wave = wave;
    wave_index = p.wave;
    wave = &wave_table(p.wave);
    blend = 0.0f;
    blend_step = step.wave_step;
  }
  const double env_db = envelope.step(rates, *step.steps);
  static_db += (to.static_db - static_db) * step.glide;
  tremolo_db += (to.tremolo_db - tremolo_db) * step.glide;
  const double att = env_db + static_db + tremolo_db * to.lfo_unit + to.constant_db;
  const float target = att >= silence_db ? 0.0f : static_cast<float>(std::pow(10.0, -att / 20.0));
  const float limit = step.max_gain_step * static_cast<float>(step.block);
  gain_step = std::clamp(target - gain, -limit, limit) / static_cast<float>(step.block);
}

}  // namespace instrument::fm
