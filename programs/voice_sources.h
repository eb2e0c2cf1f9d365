#pragma once
// kezlib's and kezplay's voices: every voice of a host file of any kind the
// librarian reads, and the voices an argument chooses from it: FILE (all of
// them), FILE:N (the N-th, from 1) or FILE:NAME (the first of that name, case
// ignored).

#include <optional>
#include <string>
#include <vector>

#include "instrument/fm/voice_params.h"
#include "programs/bank_image.h"

namespace programs {

struct LibraryVoice {
  instrument::VoiceData data{};
  std::optional<VoiceHeader> header;  // its own, when it came as a voice message
  std::string name;
  std::vector<std::string> marks;  // what its conversion could not carry over
};

struct VoiceFile {
  std::string path;
  std::string format;  // what the reader found, for people
  std::vector<LibraryVoice> voices;
};

// False with `error` saying why, the path first.
bool read_voice_file(const std::string& path, VoiceFile& file, std::string& error);

struct ChosenVoice {
  LibraryVoice voice;
  std::string path;
  int number = 0;  // from 1 in its file
};

// The file and the part after its last colon; the whole argument is the file
// when a file of that name exists, or when it has no colon.
struct VoiceArgument {
  std::string path;
  std::string which;  // empty: every voice of the file
};
VoiceArgument split_voice_argument(const std::string& argument);

// Appends the voices `argument` names; false with `error` saying why.
bool choose_voices(const std::string& argument, std::vector<ChosenVoice>& out, std::string& error);

}  // namespace programs
