#pragma once
// Words and pictures of a voice for a listing: a short description of how it
// sounds, and its two envelopes drawn as text, level against time.

#include <string>
#include <vector>

#include "instrument/fm/voice_params.h"

namespace librarian {

// As "bright, fast attack, long", then the marks: "; percussion, additive".
std::string describe_voice(const instrument::VoiceData& voice, const std::vector<std::string>& marks = {});

// Both operators' envelopes at middle C, the key held and then let go, as
// `rows` lines of a level axis (0 dB at the top) and `columns` of time, with a
// line of times below: "m" the modulator, "c" the carrier, "*" both, "|" the
// key-off. Drawn from the FM engine's own envelope.
std::vector<std::string> envelope_lines(const instrument::VoiceData& voice, int columns = 64, int rows = 12);

}  // namespace librarian
