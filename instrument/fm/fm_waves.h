#pragma once
// The operators' four wave tables ("SinTable"), as the two-operator family has
// them: 0 sine, 1 half sine (the negative half silent), 2 rectified sine (both
// halves positive), 3 quarter sine (the rising quarter of each half, the rest
// silent: a pulse with a sine's front).

#include <array>
#include <cstdint>

namespace instrument::fm {

constexpr int wave_count = 4;
constexpr unsigned wave_bits = 12;  // entries per cycle: 4096
constexpr unsigned wave_size = 1u << wave_bits;
constexpr unsigned phase_bits = 32;  // a full cycle is 2^32 of phase
constexpr unsigned fraction_bits = 16;

// One extra entry at the end repeats the first, so that interpolation never
// wraps.
using WaveTable = std::array<float, wave_size + 1>;
const WaveTable& wave_table(int wave);

// The wave's value at a phase, interpolated between table entries.
inline float wave_at(const WaveTable& table, std::uint32_t phase) {
  const std::uint32_t index = phase >> (phase_bits - wave_bits);
  const float frac =
      static_cast<float>((phase >> (phase_bits - wave_bits - fraction_bits)) & ((1u << fraction_bits) - 1u)) *
      (1.0f / static_cast<float>(1u << fraction_bits));
  const float a = table[index];
  return a + (table[index + 1] - a) * frac;
}

}  // namespace instrument::fm
