#pragma once
// kezplay's rendering: each chosen voice plays one note, held for a while and
// then let go, the voices one after the other.

#include <span>
#include <vector>

#include "instrument/fm/voice_params.h"

namespace programs {

struct PlayPlan {
  int key = 60;         // MIDI note number
  double hold_s = 1.0;  // from key-down to key-up
  int velocity = 100;
  double longest_tail_s = 4.0;  // a release that goes on longer is cut short by a fade
  double gap_s = 0.3;           // silence after each voice
};

// Mono samples at `rate`.
std::vector<float> render_voices(std::span<const instrument::VoiceData> voices, const PlayPlan& plan, double rate);

}  // namespace programs
