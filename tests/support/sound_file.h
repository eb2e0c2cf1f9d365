#pragma once
// Reading back what a sound output wrote (a WAV file, or the raw 16-bit samples
// of ALSA's file plugin) and measuring a tone in it.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace test_support {

struct WavContents {
  std::uint16_t format = 0;  // 1: integer PCM
  std::uint16_t channels = 0;
  std::uint16_t bits = 0;
  std::uint32_t rate = 0;
  std::vector<std::int16_t> samples;
};

// A canonical 44-byte-header WAV file of 16-bit samples, its sizes agreeing with
// the file's length; nullopt and `why` otherwise.
std::optional<WavContents> read_wav(const std::string& path, std::string& why);

// Little-endian 16-bit samples, headerless.
std::vector<std::int16_t> read_s16(const std::string& path);

// The stretch of a recording that sounds (above a small threshold) and its
// frequency from the rising zero crossings within it.
struct Tone {
  std::size_t start = 0;
  std::size_t length = 0;
  double frequency = 0;
};
Tone measure_tone(std::span<const std::int16_t> samples, double rate);

}  // namespace test_support
