/*
 * Keeps an 80x25 text screen in memory and passes it to a backend for showing. Cell writes go
 * through put_cell, which keeps the cells and their character mirror in step and raises the
 * version. Drawing alone shows nothing: the key calls present the screen before they turn to the
 * DOS keyboard.
 */
#include "platform/console.h"

#include <stdexcept>

#include "platform/dos.h"
#include "platform/machine.h"

namespace platform {

namespace {
bool on_screen(int column, int row) {
  return column >= 1 && column <= Console::columns && row >= 1 && row <= Console::rows;
}

// Two opposite corners on the screen put the whole rectangle on it; the order tests refuse an
// inverted one, such as left 10 with right 5.
bool rectangle_on_screen(int left, int top, int right, int bottom) {
  return on_screen(left, top) && on_screen(right, bottom) && left <= right && top <= bottom;
}

// Callers check the range first: column 80 gives 79, but 0 would wrap to a huge index.
std::size_t index(int n) { return static_cast<std::size_t>(n - 1); }
}  // namespace

// A refused position also leaves past_end_ as it was, so text dropped after the last cell stays
// dropped.
void Console::gotoxy(int column, int row) {
  if (!on_screen(column, row)) return;
  cursor_column_ = column;
  cursor_row_ = row;
  past_end_ = false;
  ++version_;
}

void Console::put_cell(int column, int row, Cell c) {
  cells_[index(row)][index(column)] = c;
  chars_[index(row)][index(column)] = static_cast<char>(c.ch);
  ++version_;
}

// After (80, 3) comes (1, 4). At (80, 25) the character is still written, and only the next one is
// dropped.
void Console::putch(std::uint8_t c) {
  if (past_end_) return;
  put_cell(cursor_column_, cursor_row_, Cell{c, attr_});
  if (cursor_column_ < columns) {
    ++cursor_column_;
  } else if (cursor_row_ < rows) {
    cursor_column_ = 1;
    ++cursor_row_;
  } else {
    // A PC would scroll the whole screen up here; this screen never does.
    past_end_ = true;
  }
}

void Console::cputs(std::string_view text) {
  for (char c : text) putch(static_cast<std::uint8_t>(c));
}

void Console::clrscr() {
  for (int r = 1; r <= rows; ++r)
    for (int c = 1; c <= columns; ++c) put_cell(c, r, Cell{' ', attr_});
  // Also clears past_end_, so text appears again after a full screen.
  gotoxy(1, 1);
}

bool Console::puttext(int left, int top, int right, int bottom, const Cell* cells) {
  if (!rectangle_on_screen(left, top, right, bottom) || !cells) return false;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) put_cell(c, r, *cells++);
  return true;
}

bool Console::gettext(int left, int top, int right, int bottom, Cell* cells) const {
  if (!rectangle_on_screen(left, top, right, bottom) || !cells) return false;
  for (int r = top; r <= bottom; ++r)
    for (int c = left; c <= right; ++c) *cells++ = cells_[index(r)][index(c)];
  return true;
}

void Console::set_cursor_type(CursorType t) {
  cursor_type_ = t;
  ++version_;
}

void Console::set_frame_row(int row) {
  frame_row_ = row >= 1 && row <= rows ? row : 0;
  ++version_;
}

// Both rows are kept or neither: 24 to 26 gives 0 and 0, not a clipped range.
void Console::set_answer_rows(int first, int last) {
  const bool named = first >= 1 && first <= last && last <= rows;
  first_answer_row_ = named ? first : 0;
  last_answer_row_ = named ? last : 0;
  ++version_;
}

Cell Console::cell(int column, int row) const {
  if (!on_screen(column, row)) throw std::out_of_range("cell off the 80x25 screen");
  return cells_[index(row)][index(column)];
}

// The view looks into the console's own memory, so later writes show through it; no null byte ends
// it.
std::string_view Console::row_text(int row) const {
  if (row < 1 || row > rows) throw std::out_of_range("row off the 80x25 screen");
  const auto& r = chars_[index(row)];
  return {r.data(), r.size()};
}

void Console::present() {
  if (backend_) backend_->show(*this);
}

Console& console() {
  Machine& m = machine();
  if (!m.console) throw std::logic_error("this machine has no text screen");
  return *m.console;
}

namespace {
void present_if_any() {
  if (has_machine() && machine().console) machine().console->present();
}
}  // namespace

bool console_key_waiting() {
  present_if_any();
  return dos_key_waiting();
}

int console_read_key() {
  present_if_any();
  return dos_read_key();
}

bool console_keys_ended() { return machine().keys_ended; }

// Throws on a machine without a screen, unlike the key calls, which then just skip the showing.
void console_suspend() {
  Console& c = console();
  if (c.backend()) c.backend()->suspend();
}

}  // namespace platform
