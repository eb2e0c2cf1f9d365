#pragma once
// One operator's envelope: attack, first decay down to the first decay level,
// second decay while the key is held, release after key-off. It works in dB of
// attenuation (0 full, 96 silent) and reads its rates afresh at each step, so
// a changed rate bends the running envelope instead of restarting it.

#include <array>
#include <cstdint>

namespace instrument::fm {

enum class EnvelopeStage : std::uint8_t { attack, decay1, decay2, release, done };

// The effective 6-bit rates (rate scaling applied) and the first decay level.
struct EnvelopeRates {
  std::uint8_t attack = 0, decay1 = 0, decay2 = 0, release = 0;
  double decay1_level_db = 0;
};

// How far each rate moves the envelope in one step of a given length: the
// same for every envelope of an engine, so it is worked out once.
class RateSteps {
 public:
  explicit RateSteps(double step_seconds);
  double decay_db(int rate) const { return decay_db_[static_cast<std::size_t>(rate)]; }
  double attack_factor(int rate) const { return attack_factor_[static_cast<std::size_t>(rate)]; }

 private:
  std::array<double, 64> decay_db_{};       // dB added per step
  std::array<double, 64> attack_factor_{};  // (level + offset) is multiplied by this per step
};

class Envelope {
 public:
  // The key goes down: the attack starts from silence.
  void start();
  // The key goes up (or a held note is let go): release from where it is.
  void release();
  // One step; gives the attenuation after it.
  double step(const EnvelopeRates& rates, const RateSteps& steps);

  double level_db() const { return level_db_; }
  EnvelopeStage stage() const { return stage_; }
  bool done() const { return stage_ == EnvelopeStage::done; }

 private:
  EnvelopeStage stage_ = EnvelopeStage::done;
  double level_db_ = 96.0;
};

}  // namespace instrument::fm
