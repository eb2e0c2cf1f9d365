#pragma once
// Voices and renders for the FM engine tests.

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "instrument/fm/fm_engine.h"
#include "instrument/fm/voice_params.h"

namespace fm_test {

using instrument::VoiceData;
using instrument::VoiceParam;
using P = instrument::VoiceParam;
using Changes = std::initializer_list<std::pair<VoiceParam, int>>;

constexpr double rate = 48000;

inline VoiceData with(VoiceData d, Changes changes) {
  for (auto [p, v] : changes) instrument::set_field(d, p, static_cast<std::uint8_t>(v));
  return d;
}

// The carrier alone, at full level from the first moment until key-off, a
// plain sine; the modulator is fully attenuated.
inline VoiceData carrier_alone(Changes changes = {}) {
  VoiceData d{};
  d = with(d, {{P::cmul, 1}, {P::car, 63}, {P::crr, 15}, {P::csrr, 15}, {P::mmul, 1}, {P::mtl, 127}, {P::mar, 63}});
  return with(d, changes);
}

inline std::size_t samples(double seconds) { return static_cast<std::size_t>(seconds * rate); }

struct Note {
  int key;
  double on = 0, off = -1;  // seconds; off < 0: held to the end
  int velocity = 127;
};

// Renders `seconds` of the voice playing the notes, in pieces of at most
// `block` samples; every event lands on its own sample whatever the pieces.
inline std::vector<float> render(const VoiceData& voice, std::vector<Note> notes, double seconds,
                                 std::size_t block = 256) {
  instrument::fm::FmEngine engine(rate);
  engine.set_voice(instrument::decode_voice(voice));
  struct Event {
    std::size_t at;
    bool on;
    const Note* note;
  };
  std::vector<Event> events;
  for (const Note& n : notes) {
    events.push_back({samples(n.on), true, &n});
    if (n.off >= 0) events.push_back({samples(n.off), false, &n});
  }
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  std::vector<float> out(samples(seconds));
  std::size_t at = 0, next = 0;
  while (at < out.size()) {
    for (; next < events.size() && events[next].at <= at; ++next) {
      const Note& n = *events[next].note;
      const auto key = static_cast<std::uint8_t>(n.key);
      if (events[next].on) engine.note_on(key, static_cast<std::uint8_t>(n.velocity));
      else engine.note_off(key);
    }
    std::size_t end = std::min(out.size(), at + block);
    if (next < events.size()) end = std::min(end, events[next].at);
    engine.render(std::span(out).subspan(at, end - at));
    at = end;
  }
  return out;
}

inline std::vector<float> render(const VoiceData& voice, int key, double seconds, double off = -1) {
  return render(voice, {Note{key, 0, off}}, seconds);
}

inline std::span<const float> part(const std::vector<float>& s, double from, double to) {
  return std::span(s).subspan(samples(from), samples(to) - samples(from));
}

}  // namespace fm_test
