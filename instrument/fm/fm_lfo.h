#pragma once
// The voice section's one low-frequency oscillator, a triangle shared by every
// note, so that vibrato and tremolo move together as on the chips. It is a
// function of the engine's sample count, so it needs no state of its own.

#include <cstdint>

namespace instrument::fm {

class Lfo {
 public:
  explicit Lfo(double sample_rate);
  // -1..1 at the given sample.
  double at(std::uint64_t sample) const;
  // Vibrato in cents and tremolo attenuation in dB for the stored depths.
  static double vibrato_cents(std::uint8_t depth, double lfo);
  static double tremolo_db(std::uint8_t depth, double lfo);

 private:
  double cycles_per_sample_;
};

}  // namespace instrument::fm
