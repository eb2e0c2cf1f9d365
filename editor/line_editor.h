#pragma once
// The one-line editor every typed answer of the editor goes through: a text
// edited in place at a fixed screen position, insert and overwrite mode, cursor
// keys, and an automatic acceptance that ends numeric input after two digits
// (or as many as the largest number asked for has).

#include <cstdint>
#include <span>

namespace editor {

// 1 (insert) at program start; only the Ins key changes it, and it holds from
// one edit to the next.
extern std::int16_t insert_mode;

enum class CursorRequest { insert, overwrite, by_mode, hidden };

// The cursor's shape, as the video BIOS takes it: start and end scan line.
namespace cursor_shape {
constexpr std::uint8_t insert_start = 6;
constexpr std::uint8_t overwrite_start = 7;
constexpr std::uint8_t end_line = 7;
constexpr std::uint8_t hidden_start = 0x20;  // bit 5 switches the cursor off
constexpr std::uint8_t hidden_end = 0;
}  // namespace cursor_shape

void set_cursor(CursorRequest request);

// The running edit, which the panel-button entry of read_key writes into.
struct LineEdit {
  std::span<char> text;  // the caller's buffer, kept terminated
  int room = 0;          // the most characters the text may have
  int length = 0;
  int cursor = 0;  // 0..length
  int column = 0;  // where character 0 stands
  int row = 0;
  int key = 0;  // the last key read
  bool extended = false;
  int accept_digits = 2;  // how many digits end a numeric answer by themselves
};
extern LineEdit line_edit;

// Edits the terminated text in `text` at (column, row), with room for `room`
// characters (never more than the buffer holds besides its terminator), the
// cursor first at `start` (cut to the text's length). Returns the key that ended
// the edit: 13 for Enter and for an automatic acceptance, otherwise the code or
// the scan code of the ending key. With `auto_accept`, `accept_digits` digits
// at the start of the text end it as Enter would.
constexpr int two_digits = 2;
int edit_line(int row, int column, std::span<char> text, int room, int start, bool auto_accept,
              int accept_digits = two_digits);

}  // namespace editor
