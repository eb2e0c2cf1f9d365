#include "programs/voice_show.h"

#include <algorithm>
#include <cstdio>

#include "editor/screen_form.h"
#include "editor/voice_data.h"
#include "platform/cp437.h"

namespace programs {

namespace {

// The rows of the form that hold the 36 parameters (counted from 1, as the
// field places are): from the envelope's labels to the vibrato's last row.
constexpr int first_row = 4;
constexpr int last_row = 17;
constexpr int width = 80;
constexpr char32_t top_left = U'╒', top_right = U'╕', bottom_left = U'╘', bottom_right = U'╛', edge = U'═';

// A frame glyph as the terminal shows it.
std::string utf8(char32_t c) { return platform::cp437_to_utf8(editor::form_detail::screen_char(c)); }

std::string frame_line(char32_t left, char32_t right) {
  std::string line = utf8(left);
  for (int i = 0; i < width - 2; ++i) line += utf8(edge);
  return line + utf8(right) + "\n";
}

}  // namespace

std::string form_text(const instrument::VoiceData& data) {
  editor::VoiceRecord record{};
  std::copy(data.begin(), data.end(), record.begin());
  std::string out = frame_line(top_left, top_right);
  for (int row = first_row; row <= last_row; ++row) {
    std::string cells(editor::form_lines[static_cast<std::size_t>(row - 1)].view());
    for (const editor::FieldPlace& f : editor::field_layout) {
      if (f.row != row) continue;
      char value[4];
      std::snprintf(value, sizeof value, "%2d", editor::param_get(f.key, record));
      cells.replace(static_cast<std::size_t>(f.column - 1), 2, value);
    }
    for (char c : cells) out += platform::cp437_to_utf8(static_cast<std::uint8_t>(c));
    out += "\n";
  }
  return out + frame_line(bottom_left, bottom_right);
}

}  // namespace programs
