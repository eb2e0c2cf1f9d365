/*
 * Turns the events queued for the audio thread into samples. render takes all waiting events
 * first, then runs the engine in short steps and counts down the timed notes after each.
 * hold_left_ keeps the samples left per owner and key, zero meaning no timed note, and
 * timed_notes_ counts the entries above zero, so the two must change together.
 */
#include "instrument/voice_section.h"

#include <algorithm>

namespace instrument {

namespace {

// Timed notes end within this many samples of their time.
constexpr std::size_t timing_step = 64;
constexpr auto highest_key = static_cast<std::uint8_t>(VoiceSection::midi_keys - 1);

}  // namespace

VoiceSection::VoiceSection(double sample_rate) : engine_(sample_rate), samples_per_ms_(sample_rate / 1000) {}

void VoiceSection::take(const VoiceEvent& e) {
  // Key and owner index hold_left_, so both are brought into range first.
  const std::uint8_t key = std::min(e.key, highest_key);
  const std::uint8_t owner = e.owner < note_owner::count ? e.owner : note_owner::cable;
  std::uint64_t& left = hold_left_[owner][key];
  switch (e.kind) {
    case VoiceEvent::Kind::voice: engine_.set_voice(decode_voice(e.data)); break;
    case VoiceEvent::Kind::note_on: engine_.note_on(key, e.velocity, owner); break;
    case VoiceEvent::Kind::note_off: engine_.note_off(key, owner); break;
    case VoiceEvent::Kind::all_notes_off:
      engine_.all_notes_off();
      for (auto& keys : hold_left_) keys.fill(0);
      timed_notes_ = 0;
      break;
    case VoiceEvent::Kind::timed_note:
      if (left == 0 || e.restrike) engine_.note_on(key, e.velocity, owner);
      if (left == 0) ++timed_notes_;
      // At least 1, since a 0 would leave the note counted but never ended.
      left = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(e.hold_ms * samples_per_ms_));
      break;
  }
}

void VoiceSection::end_timed_notes(std::size_t passed) {
  for (int owner = 0; owner < note_owner::count; ++owner) {
    for (std::size_t key = 0; key < hold_left_[static_cast<std::size_t>(owner)].size(); ++key) {
      std::uint64_t& left = hold_left_[static_cast<std::size_t>(owner)][key];
      if (left == 0) continue;
      // At 44100 Hz a 500 ms note is 22050 samples: after 344 full steps 34 remain, and the 345th
      // ends it.
      left = left > passed ? left - passed : 0;
      if (left == 0) {
        engine_.note_off(static_cast<std::uint8_t>(key), static_cast<std::uint8_t>(owner));
        --timed_notes_;
      }
    }
  }
}

bool VoiceSection::render(std::span<float> out) {
  while (std::optional<VoiceEvent> e = queue_.pop()) take(*e);
  for (std::size_t at = 0; at < out.size(); at += timing_step) {
    const std::size_t n = std::min(timing_step, out.size() - at);
    engine_.render(out.subspan(at, n));
    if (timed_notes_ > 0) end_timed_notes(n);
  }
  return engine_.sounding() || timed_notes_ > 0;
}

}  // namespace instrument
