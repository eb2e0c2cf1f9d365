#pragma once
// New voices out of old ones: variations of one voice by small random moves of
// the parameters that change its sound, and the steps between two voices.

#include <array>
#include <cstdint>

#include "instrument/fm/voice_params.h"

namespace librarian {

constexpr std::size_t variation_count = 5;

// Five variations, the same for the same voice, amount and seed. `amount`
// 0..1 (clamped) scales the moves: 0 gives five copies, 1 moves each chosen
// parameter by up to about a quarter of its range. Every value stays in its
// range; bits that no parameter covers stay as they were.
std::array<instrument::VoiceData, variation_count> vary(const instrument::VoiceData& voice, double amount,
                                                        std::uint64_t seed);

// Five steps from `a` to `b`: 0, 25, 50, 75 and 100 %. The first is `a` and the
// last `b`, byte for byte; between, numbers move in proportion (a detune
// through its signed value) and switches change at the half.
std::array<instrument::VoiceData, variation_count> blend(const instrument::VoiceData& a,
                                                         const instrument::VoiceData& b);

}  // namespace librarian
