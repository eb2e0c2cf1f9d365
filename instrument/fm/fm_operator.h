#pragma once
// One FM operator: what its stored values make of a note (frequency, level,
// envelope rates) and its running state while the note sounds: a phase, a
// wave table, an envelope and a gain that moves smoothly from one control
// step to the next.

#include <cstdint>

#include "instrument/fm/fm_envelope.h"
#include "instrument/fm/fm_waves.h"
#include "instrument/fm/voice_params.h"

namespace instrument::fm {

double key_frequency(int key);
// 0..31 as the family counts keys for rate scaling and detune.
int key_code(int key);
// Detune 1's offset in Hz at a key code.
double detune_hz(std::uint8_t detune, int code);

// The operator's frequency is the note's times `scale` plus `offset_hz`: the
// note times the coarse ratio and the multiple, plus detune 1's offset times
// the multiple (the family adds it before multiplying).
struct OperatorPitch {
  double scale = 1, offset_hz = 0;
};
OperatorPitch operator_pitch(const OperatorParams& p, int key);

// Attenuation from total level and key level scaling for this key.
double static_attenuation_db(const OperatorParams& p, int key);
double decay1_level_db(std::uint8_t level);
// Rates after rate scaling; the release is the "Sustain" rate when the voice's
// Sustain Enable is set.
EnvelopeRates effective_rates(const OperatorParams& p, int key, bool sustain);

// 10^(-db / 20), worked out by halvings and a short series, the same to the
// bit wherever it runs; 0 at silence and below.
float gain_of_db(double db);

// What every operator's control step shares within one engine.
struct ControlStep {
  const RateSteps* steps;
  double glide;         // share of the way a changed level goes in one step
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
  // A new note: the phase from `phase0` and the envelope and gain from
  // silence, with the level it starts at (no glide into the first note).
  void start(const OperatorParams& p, const LevelTargets& levels, std::uint32_t phase0);

  // One control step before `samples` samples: moves the envelope, glides the
  // levels towards their targets and the wave towards the stored one, and
  // sets the gain that those samples move towards.
  void control(std::uint8_t wave_wanted, const EnvelopeRates& rates, const LevelTargets& to, const ControlStep& step,
               int samples);

  std::uint32_t phase = 0;
  std::uint32_t increment = 0;
  Envelope envelope;
  double static_db = 0;   // total level and scaling, gliding after a change
  double tremolo_db = 0;  // tremolo depth, gliding likewise
  float gain = 0, gain_step = 0;
  // A fresh note's attack has reached its top but the gain, held to its
  // fastest rise, has not: the decay waits for it.
  bool rising = false;
  std::uint8_t wave_index = 0;
  const WaveTable* wave = &wave_table(0);
  const WaveTable* old_wave = &wave_table(0);  // crossfaded away from after a change
  float blend = 1.0f, blend_step = 0;
};

// A phase increment (2^32 a cycle) for `cycles` cycles a sample; above the
// sample rate it folds, as a sampled wave does.
std::uint32_t phase_increment(double cycles);

}  // namespace instrument::fm
