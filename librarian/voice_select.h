#pragma once
// Naming one voice of a file: FILE:N (counted from 1) or FILE:NAME (case
// ignored, the first match).

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "librarian/voice_source.h"

namespace librarian {

struct VoiceRef {
  std::string file;
  std::optional<std::string> voice;  // what follows the last ':', when there is one
};

// Splits at the last ':'. A caller that finds no file of the first part may
// try the whole text as a file name.
VoiceRef split_voice_ref(std::string_view text);

// The index (from 0) of the voice `which` names: a number from 1, else a name.
// Nothing, with a message beginning with the file name, when there is no such
// voice: "x.wad: no voice 200: the file has 175 (1..175)", "x.wad: no voice
// named "Oboe"".
std::optional<std::size_t> find_voice(const VoiceSource& source, std::string_view file_name, std::string_view which,
                                      std::string& error);

}  // namespace librarian
