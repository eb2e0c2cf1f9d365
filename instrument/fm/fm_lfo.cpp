#include "instrument/fm/fm_lfo.h"

#include <cmath>

#include "instrument/fm/fm_tables.h"

namespace instrument::fm {

Lfo::Lfo(double sample_rate) : cycles_per_sample_(lfo_hz / sample_rate) {}

double Lfo::at(std::uint64_t sample) const {
  double cycle = static_cast<double>(sample) * cycles_per_sample_;
  cycle -= std::floor(cycle);
  // 0 at the start, up to 1 at a quarter, down to -1 at three quarters.
  return cycle < 0.25 ? 4 * cycle : cycle < 0.75 ? 2 - 4 * cycle : 4 * cycle - 4;
}

double Lfo::vibrato_cents(std::uint8_t depth, double lfo) {
  return fm::vibrato_cents[depth % fm::vibrato_cents.size()] * lfo;
}

double Lfo::tremolo_db(std::uint8_t depth, double lfo) {
  return fm::tremolo_db[depth % fm::tremolo_db.size()] * (1 + lfo) / 2;
}

}  // namespace instrument::fm
