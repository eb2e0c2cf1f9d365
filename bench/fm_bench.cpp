// How fast the voice section's FM engine renders: one sounding note and eight,
// at 48 kHz, in multiples of real time on one core. Goals: 2,000 and 400.

#include <time.h>

#include <cstdio>
#include <vector>

#include "instrument/fm/fm_engine.h"
#include "instrument/fm/voice_params.h"

namespace {

using instrument::VoiceParam;

double cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A voice that keeps every part of the engine busy and never falls silent:
// both operators held, feedback, vibrato and tremolo on.
instrument::FmVoice busy_voice() {
  instrument::VoiceData d{};
  const std::pair<VoiceParam, int> fields[] = {{VoiceParam::mmul, 2},  {VoiceParam::mtl, 24}, {VoiceParam::mar, 50},
                                               {VoiceParam::cmul, 1},  {VoiceParam::car, 50}, {VoiceParam::fb, 4},
                                               {VoiceParam::v, 1},     {VoiceParam::pms, 3},  {VoiceParam::ams, 1},
                                               {VoiceParam::camen, 1}, {VoiceParam::mamen, 1}};
  for (auto [p, v] : fields) instrument::set_field(d, p, static_cast<std::uint8_t>(v));
  return instrument::decode_voice(d);
}

double times_real_time(int notes) {
  constexpr double rate = 48000;
  constexpr double seconds = 200;      // long enough for a steady figure at a few thousand times real time
  constexpr std::size_t period = 256;  // what an output device asks for at a time
  instrument::fm::FmEngine engine(rate);
  engine.set_voice(busy_voice());
  for (int n = 0; n < notes; ++n) engine.note_on(static_cast<std::uint8_t>(48 + 3 * n), 100);
  std::vector<float> buffer(period);
  const auto blocks = static_cast<std::size_t>(seconds * rate / period);
  float sink = 0;
  const double start = cpu_seconds();
  for (std::size_t b = 0; b < blocks; ++b) {
    engine.render(buffer);
    sink += buffer[b % period];
  }
  const double used = cpu_seconds() - start;
  if (sink == 12345.0f) std::puts("");  // keeps the work from being optimised away
  return seconds / used;
}

}  // namespace

int main() {
  std::printf("FM engine, 48 kHz, 256-sample periods, one core\n");
  std::printf("  one note:    %7.0f x real time (goal 2000)\n", times_real_time(1));
  std::printf("  eight notes: %7.0f x real time (goal 400)\n", times_real_time(8));
  return 0;
}
