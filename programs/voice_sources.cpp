#include "programs/voice_sources.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>

#include "programs/voice_file.h"
#include "util/decimal_text.h"

namespace programs {

namespace {

// Voice numbers a file can have: far more than any bank holds.
constexpr unsigned number_limit = 100000;

bool same_name(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

bool read_voice_file(const std::string& path, VoiceFile& file, std::string& error) {
  VoiceBank bank;
  if (!read_voice_bank(path, bank, error)) {
    error = path + ": " + error;
    return false;
  }
  file.path = path;
  file.format = "bank file";
  file.voices.clear();
  for (int n = 0; n < bank_voices; ++n) {
    LibraryVoice v;
    v.data = bank.voices[static_cast<std::size_t>(n)];
    v.name = bank.names[static_cast<std::size_t>(n)];
    file.voices.push_back(v);
  }
  return true;
}

VoiceArgument split_voice_argument(const std::string& argument) {
  const std::size_t colon = argument.rfind(':');
  if (colon == std::string::npos || exists(argument)) return {argument, ""};
  return {argument.substr(0, colon), argument.substr(colon + 1)};
}

bool choose_voices(const std::string& argument, std::vector<ChosenVoice>& out, std::string& error) {
  const VoiceArgument a = split_voice_argument(argument);
  VoiceFile file;
  if (!read_voice_file(a.path, file, error)) return false;
  const int count = static_cast<int>(file.voices.size());
  const auto take = [&](int n) { out.push_back({file.voices[static_cast<std::size_t>(n - 1)], a.path, n}); };
  if (a.which.empty()) {
    for (int n = 1; n <= count; ++n) take(n);
    return true;
  }
  if (const std::optional<unsigned> n = platform::parse_decimal(a.which, number_limit)) {
    if (*n < 1 || static_cast<int>(*n) > count) {
      error = a.path + ": no voice " + a.which + ": it has " + std::to_string(count) + " (1 to " +
              std::to_string(count) + ")";
      return false;
    }
    take(static_cast<int>(*n));
    return true;
  }
  for (int n = 1; n <= count; ++n) {
    if (same_name(file.voices[static_cast<std::size_t>(n - 1)].name, a.which)) {
      take(n);
      return true;
    }
  }
  error = a.path + ": no voice named '" + a.which + "' ('kezlib list " + a.path + "' shows their names)";
  return false;
}

}  // namespace programs
