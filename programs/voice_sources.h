#pragma once
// kezlib's and kezplay's voices: every voice of a host file of any kind the
// librarian reads, and the voices an argument chooses from it: FILE (all of
// them), FILE:N (the N-th, from 1) or FILE:NAME (the first of that name, case
// ignored).

#include <string>
#include <vector>

#include "librarian/voice_source.h"

namespace programs {

// A name without a dot in its last part that does not exist is the bank file
// of that name, as for every program of the suite: "piano" is "piano.kez".
std::string bank_path(const std::string& given);

// The file's voices; false with `error` saying why, the path first.
bool read_voice_file(const std::string& path, librarian::VoiceSource& source, std::string& error);

struct ChosenVoice {
  librarian::SourceVoice voice;
  librarian::SourceFormat format{};
  std::string path;
  std::size_t number = 0;  // from 1 in its file
};

// Appends the voices `argument` names; false with `error` saying why. The
// whole argument is a file when a file of that name exists, else the part
// after its last colon chooses a voice. The file's name is completed as
// bank_path does.
bool choose_voices(const std::string& argument, std::vector<ChosenVoice>& out, std::string& error);

}  // namespace programs
