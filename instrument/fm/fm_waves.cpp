/*
 * Computes the operators' waveforms from one sine formula and keeps them in a static array filled
 * on the first request, so later calls only pick a table by reference.
 */
#include "instrument/fm/fm_waves.h"

#include <cmath>

#include "instrument/fm/fm_tables.h"

namespace instrument::fm {

namespace {

float wave_value(int wave, unsigned i) {
  const unsigned half = wave_size / 2;
  const unsigned quarter = wave_size / 4;
  const double s = std::sin(2 * pi * static_cast<double>(i) / wave_size);
  switch (wave) {
    case 1: return i < half ? static_cast<float>(s) : 0.0f;
    case 2: return static_cast<float>(std::fabs(s));
    // With 4096 entries a cycle, 0..1023 and 2048..3071 sound; the absolute value turns the second
    // stretch positive.
    case 3: return (i % half) < quarter ? static_cast<float>(std::fabs(s)) : 0.0f;
    default: return static_cast<float>(s);
  }
}

std::array<WaveTable, wave_count> build_tables() {
  std::array<WaveTable, wave_count> t{};
  for (int w = 0; w < wave_count; ++w) {
    for (unsigned i = 0; i < wave_size; ++i) t[static_cast<std::size_t>(w)][i] = wave_value(w, i);
    t[static_cast<std::size_t>(w)][wave_size] = t[static_cast<std::size_t>(w)][0];
  }
  return t;
}

}  // namespace

const WaveTable& wave_table(int wave) {
  static const std::array<WaveTable, wave_count> tables = build_tables();
  // The remainder keeps the index inside the array: 5 gives table 1.
  return tables[static_cast<std::size_t>(wave) % wave_count];
}

}  // namespace instrument::fm
