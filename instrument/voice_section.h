#pragma once
// The voice section on the audio thread: takes the instrument's events from a
// lock-free queue and renders the FM engine. Its render() is what a sound
// output calls for each period.

#include <array>
#include <cstdint>
#include <span>

#include "instrument/fm/fm_engine.h"
#include "instrument/voice_events.h"
#include "util/spsc_queue.h"

namespace instrument {

class VoiceSection {
 public:
  static constexpr std::size_t queue_size = 256;
  static constexpr std::size_t midi_keys = 128;  // key numbers 0..127
  using Queue = platform::SpscQueue<VoiceEvent, queue_size>;

  explicit VoiceSection(double sample_rate);

  // The producer's end: one thread only.
  Queue& queue() { return queue_; }

  // The audio thread: takes what is queued, then fills `out`. False when
  // nothing sounds and nothing is waiting to end.
  bool render(std::span<float> out);

  const fm::FmEngine& engine() const { return engine_; }

 private:
  void take(const VoiceEvent& e);
  void end_timed_notes(std::size_t passed);

  Queue queue_;
  fm::FmEngine engine_;
  double samples_per_ms_;
  // Samples until each timed note's key goes up; 0: none.
  std::array<std::array<std::uint64_t, midi_keys>, note_owner::count> hold_left_{};
  int timed_notes_ = 0;
};

}  // namespace instrument
