/*
 * Turns a text that names a voice into an index in a VoiceSource. split_voice_ref parts the file
 * from the voice, and find_voice then looks the voice up in the source read from that file. Text
 * made only of digits is a number and is not tried as a name, so a voice called "808" is reached
 * by its position.
 */
#include "librarian/voice_select.h"

#include <algorithm>
#include <cctype>

namespace librarian {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

VoiceRef split_voice_ref(std::string_view text) {
  // Taking the last colon keeps a drive letter with the file: "C:\x.wad:3" gives "C:\x.wad" and
  // "3".
  const std::size_t colon = text.rfind(':');
  if (colon == std::string_view::npos) return {std::string(text), std::nullopt};
  return {std::string(text.substr(0, colon)), std::string(text.substr(colon + 1))};
}

std::optional<std::size_t> find_voice(const VoiceSource& source, std::string_view file, std::string_view which,
                                      std::string& error) {
  const std::size_t count = source.voices.size();
  if (all_digits(which)) {
    // Past the count already in its digits, so no number can overflow.
    std::size_t n = 0;
    for (char c : which) {
      n = n * 10 + static_cast<std::size_t>(c - '0');
      // With 175 voices, "99999" stops at 999.
      if (n > count) break;
    }
    if (n >= 1 && n <= count) return n - 1;
    error = std::string(file) + ": no voice " + std::string(which) + ": the file has " + std::to_string(count) +
            " (1.." + std::to_string(count) + ")";
    return std::nullopt;
  }
  for (std::size_t i = 0; i < count; ++i)
    if (same_ignoring_case(source.voices[i].name, which)) return i;
  error = std::string(file) + ": no voice named \"" + std::string(which) + "\"";
  return std::nullopt;
}

}  // namespace librarian
