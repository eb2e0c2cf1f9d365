/*
 * Moves an operator's level, in dB of attenuation, one step at a time through the envelope's
 * stages. RateSteps turns every rate into a per-step amount beforehand, so step() only has to
 * multiply or add. start() begins the walk, release() diverts it, and reaching silence ends it.
 */
#include "instrument/fm/fm_envelope.h"

#include <cmath>

#include "instrument/fm/fm_tables.h"

namespace instrument::fm {

RateSteps::RateSteps(double step_seconds) {
  // Attack from silence to full follows (level + offset) * e^(-k t), which
  // reaches 0 dB after ln((96 + offset) / offset) / k seconds.
  const double attack_span = std::log((silence_db + attack_offset_db) / attack_offset_db);
  // Entry 0 of decay_db_ keeps its initial zero, so a decay at rate 0 holds its level for good.
  for (int r = 1; r <= highest_rate; ++r) {
    const auto i = static_cast<std::size_t>(r);
    decay_db_[i] = silence_db * step_seconds / decay_time_at(r);
    const double attack_s = attack_time_at(r);
    attack_factor_[i] = attack_s > 0 ? std::exp(-attack_span * step_seconds / attack_s) : 0.0;  // 0: instant
  }
  attack_factor_[0] = 1.0;  // rate 0: never moves
}

void Envelope::start() {
  stage_ = EnvelopeStage::attack;
  level_db_ = silence_db;
}

void Envelope::release() {
  if (stage_ != EnvelopeStage::done) stage_ = EnvelopeStage::release;
}

double Envelope::step(const EnvelopeRates& r, const RateSteps& steps) {
  switch (stage_) {
    case EnvelopeStage::attack:
      level_db_ = (level_db_ + attack_offset_db) * steps.attack_factor(r.attack) - attack_offset_db;
      // The curve aims below 0 dB, so it gets there in finite time; factor 0 does it in one step.
      if (level_db_ <= 0) {
        level_db_ = 0;
        stage_ = EnvelopeStage::decay1;
      }
      break;
    case EnvelopeStage::decay1:
      if (level_db_ >= r.decay1_level_db) {
        stage_ = EnvelopeStage::decay2;
        break;
      }
      level_db_ += steps.decay_db(r.decay1);
      if (level_db_ >= r.decay1_level_db) {
        level_db_ = r.decay1_level_db;
        stage_ = EnvelopeStage::decay2;
      }
      break;
    case EnvelopeStage::decay2: level_db_ += steps.decay_db(r.decay2); break;
    case EnvelopeStage::release: level_db_ += steps.decay_db(r.release); break;
    case EnvelopeStage::done: break;
  }
  // The attack is left out because it starts at silence and would end at once.
  if (stage_ != EnvelopeStage::attack && level_db_ >= silence_db) {
    level_db_ = silence_db;
    stage_ = EnvelopeStage::done;
  }
  return level_db_;
}

}  // namespace instrument::fm
