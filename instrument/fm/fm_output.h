#pragma once
// The last stage of the engine's output, after the notes are summed: a DC
// blocker, so that the half and rectified sine waves and a modulator detuned
// against its carrier put no offset or sub-audio drift into the speakers, and a
// soft limiter, so that a loud chord bends into the top of the range instead
// of being cut flat there.

#include <span>

namespace instrument::fm {

class OutputStage {
 public:
  explicit OutputStage(double sample_rate);

  // Filters the summed notes in place; afterwards every sample is in [-1, 1].
  void process(std::span<float> samples);

  // The blocker's own tail has died away: silence in gives exact silence out.
  bool settled() const { return last_in_ == 0 && last_out_ == 0; }

 private:
  double pole_;  // of the one-pole high-pass
  double last_in_ = 0, last_out_ = 0;
};

// The limiter's curve: the identity up to the knee, then a hyperbolic tangent
// that meets it with the same slope and approaches full scale without reaching it.
float soft_limit(float x);

}  // namespace instrument::fm
