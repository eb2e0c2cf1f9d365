#pragma once
// kezlib's show: a voice's 36 parameters laid out as the editor's form shows
// them, under its own labels, as UTF-8 text for a terminal.

#include <string>

#include "instrument/fm/voice_params.h"

namespace programs {

// The form's envelope, level, timbre and vibrato rows with the voice's values
// in their fields, framed; each line ends with a line end.
std::string form_text(const instrument::VoiceData& data);

}  // namespace programs
