#include "instrument/fm/fm_tables.h"

#include <cmath>

namespace instrument::fm {

namespace {

double halvings(int rate) { return static_cast<double>(rate - reference_rate) / rates_per_halving; }

}  // namespace

double decay_time_at(int rate) { return rate <= 0 ? 0.0 : reference_decay_s * std::exp2(-halvings(rate)); }

double attack_time_at(int rate) { return rate <= 0 ? 0.0 : reference_attack_s * std::exp2(-halvings(rate)); }

}  // namespace instrument::fm
