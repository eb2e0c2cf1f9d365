#pragma once
// A sample in [-1, 1] as a signed 16-bit one: full scale is 32767 either way, so
// that a sine stays symmetric; what lies beyond is clipped, and NaN is silence.

#include <cmath>
#include <cstdint>

namespace platform {

inline std::int16_t to_pcm16(float sample) {
  constexpr float full_scale = 32767.0f;
  if (std::isnan(sample)) return 0;
  if (sample > 1.0f) sample = 1.0f;
  if (sample < -1.0f) sample = -1.0f;
  return static_cast<std::int16_t>(std::lrint(sample * full_scale));
}

}  // namespace platform
