#include "instrument/fm/fm_tables.h"

#include <algorithm>
#include <cmath>

namespace instrument::fm {

namespace {

// How many times faster than the reference rate `rate` runs.
double speed(int rate) {
  const int r = std::min(rate, fastest_rate);
  const int group = r / rates_per_halving - reference_rate / rates_per_halving;
  const int low = r % rates_per_halving;
  return std::exp2(group) * (1.0 + static_cast<double>(low) / rates_per_halving);
}

}  // namespace

double decay_time_at(int rate) { return rate <= 0 ? 0.0 : reference_decay_s / speed(rate); }

double attack_time_at(int rate) {
  if (rate <= 0 || rate >= first_instant_attack) return 0.0;
  return reference_attack_s / speed(rate);
}

}  // namespace instrument::fm
