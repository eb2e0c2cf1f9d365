#pragma once
// One FM operator: what its stored values make of a note (frequency ratio,
// level, envelope rates) and its running state while the note sounds: a phase,
// a wave table, an envelope and a gain that moves smoothly from one control
// step to the next.

#include <cstdint>

#include "instrument/fm/fm_envelope.h"
#include "instrument/fm/fm_waves.h"
#include "instrument/fm/voice_params.h"

namespace instrument::fm {

// The note's frequency and the operator's share of it.
double key_frequency(int key);
double frequency_ratio(const OperatorParams& p);
// Attenuation from total level and key level scaling for this key.
double static_attenuation_db(const OperatorParams& p, int key);
// 0..31, 4 per octave, as rate scaling counts keys.
int key_code(int key);
// Rates after rate scaling; the release is the "Sustain" rate when the voice's
// Sustain Enable is set.
EnvelopeRates effective_rates(const OperatorParams& p, int key, bool sustain);

// What every operator's control step shares within one engine.
struct ControlStep {
  const RateSteps* steps;
  double glide;         // share of the way a changed level goes in one step
  int block;            // samples until the next step
  float wave_step;      // how far a wave crossfade goes in one sample
  float max_gain_step;  // the most the gain moves in one sample
};

// The levels an operator aims at in a control step (dB of attenuation).
struct LevelTargets {
  double static_db;    // total level and key scaling: glides
  double tremolo_db;   // tremolo depth on this operator: glides
  double lfo_unit;     // 0..1, where the oscillator is
  double constant_db;  // set for the whole note (velocity)
};

struct Operator {
  // A new note: the phase from 0 and the envelope from silence, with the level
  // it starts at (no glide into the first note).
  void start(const OperatorParams& p, const LevelTargets& levels);

  // One control step: moves the envelope, glides the levels towards their
  // targets and the wave towards the stored one, and sets the gain that the
  // next block of samples moves towards.
  void control(const OperatorParams& p, const EnvelopeRates& rates, const LevelTargets& to, const ControlStep& step);

  // The next sample, its phase moved on and shifted by `phase_shift`.
  float next(std::uint32_t phase_shift) {
    phase += increment;
    const std::uint32_t at = phase + phase_shift;
    float w = wave_at(*wave, at);
    if (blend < 1.0f) {
      w = wave_at(*old_wave, at) + (w - wave_at(*old_wave, at)) * blend;
      blend += blend_step;
    }
    const float out = gain * w;
    gain += gain_step;
    return out;
  }

  std::uint32_t phase = 0;
  std::uint32_t increment = 0;
  Envelope envelope;
  double static_db = 0;   // total level and scaling, gliding after a change
  double tremolo_db = 0;  // tremolo depth, gliding likewise
  float gain = 0, gain_step = 0;
  std::uint8_t wave_index = 0;
  const WaveTable* wave = &wave_table(0);
  const WaveTable* old_wave = &wave_table(0);  // crossfaded away from after a change
  float blend = 1.0f, blend_step = 0;
};

// A phase increment (2^32 a cycle) for a frequency at a sample rate.
std::uint32_t phase_increment(double hz, double sample_rate);

}  // namespace instrument::fm
