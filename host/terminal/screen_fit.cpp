/*
 * Maps screen rows to terminal rows, both counted from 1, when at most one row is left out.
 */
#include "host/terminal/screen_fit.h"

#include <algorithm>

namespace platform {

int rows_needed(int frame_row) { return frame_row != 0 ? Console::rows - 1 : Console::rows; }

ScreenFit screen_fit(int columns, int rows, int frame_row) {
  if (columns < Console::columns) return {};
  if (rows >= Console::rows) return {true, 0};
  // Without a frame row this needs all 25 rows again, so 24 do not fit.
  if (rows >= rows_needed(frame_row)) return {true, frame_row};
  return {};
}

int terminal_row(int row, int left_out) {
  if (left_out == 0 || row < left_out) return row;
  // With row 3 left out, row 2 stays, 3 gives 0 and 4 moves to 3.
  return row == left_out ? 0 : row - 1;
}

int cursor_terminal_row(int row, int left_out) {
  if (left_out == 0 || row != left_out) return terminal_row(row, left_out);
  // Row 25 left out has no row below it, so the cursor goes to 24.
  return std::min(row, Console::rows - 1);
}

std::array<std::string, 3> too_small_text(int columns, int rows, int needed_rows) {
  return {"This terminal is " + std::to_string(columns) + " x " + std::to_string(rows) + ";",
          "please make it at least " + std::to_string(Console::columns) + " x " + std::to_string(needed_rows) + ",",
          "or press Ctrl-C to leave."};
}

}  // namespace platform
