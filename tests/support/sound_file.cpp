/*
 * Turns recorded sound files back into 16-bit samples and finds the tone in them. The WAV reader
 * checks the header field by field and stops at the first mismatch with a reason, while the raw
 * reader decodes from the first byte; both share the same little-endian decoding. The measurement
 * works on samples from either.
 */
#include "tests/support/sound_file.h"

#include <cstdlib>
#include <cstring>

#include "tests/support/test_pc.h"

namespace test_support {

namespace {
// Goes from the highest byte down: 0x34, 0x12 gives 0x1234. The caller makes sure that the bytes
// exist.
std::uint32_t le(const std::vector<std::uint8_t>& b, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<std::size_t>(i)];
  return v;
}

std::vector<std::int16_t> samples_of(const std::vector<std::uint8_t>& b, std::size_t from) {
  std::vector<std::int16_t> s;
  for (std::size_t i = from; i + 1 < b.size(); i += 2) s.push_back(static_cast<std::int16_t>(le(b, i, 2)));
  return s;
}

// Below this a sample counts as silence: well under any test tone, well above
// the rounding of a zero.
constexpr int sounding_threshold = 100;
}  // namespace

std::optional<WavContents> read_wav(const std::string& path, std::string& why) {
  std::vector<std::uint8_t> b = read_file(path);
  constexpr std::size_t header = 44;
  // This must come first, as the header reads below index the buffer without a bounds check.
  if (b.size() < header) {
    why = "shorter than a WAV header: " + std::to_string(b.size()) + " bytes";
    return std::nullopt;
  }
  auto tag = [&](std::size_t at, const char* t) { return std::memcmp(&b[at], t, 4) == 0; };
  if (!tag(0, "RIFF") || !tag(8, "WAVE") || !tag(12, "fmt ") || le(b, 16, 4) != 16 || !tag(36, "data")) {
    why = "not a canonical WAV header";
    return std::nullopt;
  }
  // For 100 mono 16-bit samples the file has 244 bytes, so the fields must say 236 and 200.
  if (le(b, 4, 4) != b.size() - 8 || le(b, 40, 4) != b.size() - header) {
    why = "sizes in the header (" + std::to_string(le(b, 4, 4)) + ", " + std::to_string(le(b, 40, 4)) +
          ") do not match a file of " + std::to_string(b.size()) + " bytes";
    return std::nullopt;
  }
  WavContents w;
  w.format = static_cast<std::uint16_t>(le(b, 20, 2));
  w.channels = static_cast<std::uint16_t>(le(b, 22, 2));
  w.rate = le(b, 24, 4);
  w.bits = static_cast<std::uint16_t>(le(b, 34, 2));
  if (le(b, 28, 4) != w.rate * w.channels * w.bits / 8 ||
      le(b, 32, 2) != static_cast<std::uint32_t>(w.channels * w.bits / 8)) {
    why = "byte rate or block size do not follow from the format";
    return std::nullopt;
  }
  w.samples = samples_of(b, header);
  return w;
}

std::vector<std::int16_t> read_s16(const std::string& path) { return samples_of(read_file(path), 0); }

Tone measure_tone(std::span<const std::int16_t> s, double rate) {
  Tone t;
  // first equal to s.size() means that no sounding sample has been found yet.
  std::size_t first = s.size(), last = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::abs(s[i]) < sounding_threshold) continue;
    if (first == s.size()) first = i;
    last = i;
  }
  if (first == s.size()) return t;
  t.start = first;
  t.length = last - first + 1;
  // Rising zero crossings, placed between samples by linear interpolation.
  double first_cross = -1, last_cross = -1;
  int crossings = 0;
  for (std::size_t i = first + 1; i <= last; ++i) {
    if (s[i - 1] < 0 && s[i] >= 0) {
      // From -100 to 300 the crossing lies 100 / 400 = 0.25 of a sample after i - 1. The divisor
      // is positive, since the signs differ or s[i] is 0.
      double at = static_cast<double>(i - 1) + static_cast<double>(-s[i - 1]) / static_cast<double>(s[i] - s[i - 1]);
      if (crossings == 0) first_cross = at;
      last_cross = at;
      ++crossings;
    }
  }
  // n crossings span n - 1 periods: 5 crossings over 480 samples at 48000 Hz give 4 * 48000 / 480
  // = 400 Hz. With fewer than two the frequency stays 0.
  if (crossings >= 2) t.frequency = (crossings - 1) * rate / (last_cross - first_cross);
  return t;
}

}  // namespace test_support
