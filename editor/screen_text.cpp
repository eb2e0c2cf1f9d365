/*
 * Writes text to the console in the current attribute, cut to the cells given. put_fitted leaves
 * the cells behind a short text untouched, so old content there has to be cleared with put_blanks
 * first.
 */
#include "editor/screen_text.h"

#include <algorithm>

#include "platform/console.h"

namespace editor {

namespace {
constexpr std::string_view elision = "...";

void put(std::string_view text, Case c) {
  platform::Console& screen = platform::console();
  for (char ch : text) {
    if (c == Case::upper) ch = upper_ascii(ch);
    screen.putch(static_cast<std::uint8_t>(ch));
  }
}
}  // namespace

int fitted_length(std::string_view text, int cells) {
  // A negative cell count is taken as 0, which also keeps clamp's bounds in order.
  return std::clamp(static_cast<int>(text.size()), 0, std::max(cells, 0));
}

void put_fitted(int column, int row, std::string_view text, int cells, Case c) {
  if (cells <= 0) return;
  platform::console().gotoxy(column, row);
  const auto room = static_cast<std::size_t>(cells);
  if (text.size() <= room) {
    put(text, c);
  } else if (room <= elision.size()) {
    put(text.substr(0, room), c);
  } else {
    // With 12 cells and 20 characters, 9 are kept: 4 from the start and 5 from the end.
    const std::size_t kept = room - elision.size();
    const std::size_t head = kept / 2;
    put(text.substr(0, head), c);
    put(elision, c);
    put(text.substr(text.size() - (kept - head)), c);
  }
}

void put_blanks(int column, int row, int cells) {
  platform::Console& screen = platform::console();
  screen.gotoxy(column, row);
  for (int i = 0; i < cells; ++i) screen.putch(' ');
}

}  // namespace editor
