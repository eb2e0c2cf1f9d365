#pragma once
// The five user voices of a file, for kezplay: a voice bank file (the five
// voice messages, then the name block) or a dump whose first section is the
// voices (then there are no names).

#include <array>
#include <string>

#include "instrument/fm/voice_params.h"

namespace programs {

constexpr int bank_voices = 5;

struct VoiceBank {
  std::array<instrument::VoiceData, bank_voices> voices{};
  std::array<std::string, bank_voices> names;  // empty when the file has none
};

// False with `error` saying why (without the file's name) when the file
// cannot be read or does not begin with five voice messages.
bool read_voice_bank(const std::string& path, VoiceBank& bank, std::string& error);

}  // namespace programs
