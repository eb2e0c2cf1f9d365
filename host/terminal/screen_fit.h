#pragma once
// How the 80x25 screen stands on a terminal of any size, and what of it the
// terminal shows already: plain bookkeeping, with no curses and no terminal.

#include <array>
#include <cstddef>
#include <string>

#include "platform/console.h"

namespace platform {

// How the screen stands on a terminal of `columns` x `rows`: whole at its full
// size; on a terminal one row short, without the frame row the program named
// (0: none), the rows below it one row up; else not at all (too small: a note
// is shown instead).
struct ScreenFit {
  bool fits = false;
  int left_out = 0;  // the screen row the terminal does not show; 0 none
  friend bool operator==(ScreenFit, ScreenFit) = default;
};
ScreenFit screen_fit(int columns, int rows, int frame_row);
// The rows a terminal needs: one fewer when the program named a frame row.
int rows_needed(int frame_row);
// The terminal row (from 1) that shows screen row `row`; 0 for the row left out.
int terminal_row(int row, int left_out);
// The terminal row on which the cursor stands when it is on screen row `row`:
// on the row left out it stands where the row below it is shown.
int cursor_terminal_row(int row, int left_out);

// The plain words shown instead of the screen on a terminal smaller than it
// (`needed_rows` is what it takes), with the way out.
std::array<std::string, 3> too_small_text(int columns, int rows, int needed_rows);

// What the terminal shows of the screen, so that only changed cells are written.
class ShownScreen {
 public:
  // The terminal's contents are unknown (just taken, resized, back from a shell).
  void forget() { known_ = false; }
  // Calls put(column, row, cell) for each cell that differs from what the
  // terminal shows, and gives their number.
  template <class Put>
  int update(const Console& screen, Put&& put) {
    int written = 0;
    for (int r = 1; r <= Console::rows; ++r) {
      for (int c = 1; c <= Console::columns; ++c) {
        Cell now = screen.cell(c, r);
        Cell& shown = cells_[static_cast<std::size_t>(r - 1)][static_cast<std::size_t>(c - 1)];
        if (known_ && shown == now) continue;
        put(c, r, now);
        shown = now;
        ++written;
      }
    }
    known_ = true;
    return written;
  }

 private:
  std::array<std::array<Cell, Console::columns>, Console::rows> cells_{};
  bool known_ = false;
};

}  // namespace platform
