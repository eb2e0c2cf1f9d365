/*
 * Edits one line of text in the caller's own buffer and mirrors each change on the screen.
 * edit_line loads the shared line_edit, draws the text once, then loops: read_key delivers a key,
 * which either goes to one of the helpers or ends the edit and is returned. The helpers work on
 * that one state through ed, so a second edit started inside a running one would overwrite it.
 * Between keys the text stays terminated at length, and the cursor stays within 0..length.
 */
#include "editor/line_editor.h"

#include <algorithm>
#include <cstring>

#include "editor/key_input.h"
#include "platform/console.h"
#include "platform/keys.h"

namespace editor {

std::int16_t insert_mode = 1;
LineEdit line_edit;

namespace {

namespace ascii = platform::ascii;
namespace scan = platform::scan;

constexpr int first_typed = 32;  // blank
constexpr int last_typed = 127;

platform::Console& screen() { return platform::console(); }

LineEdit& ed = line_edit;

void place_cursor() { screen().gotoxy(ed.column + ed.cursor, ed.row); }

void put_at(int index, char c) {
  screen().gotoxy(ed.column + index, ed.row);
  screen().putch(static_cast<std::uint8_t>(c));
}

// Needs length no larger than room, which edit_line holds to the buffer's size less one, so that
// the zero lands inside the buffer.
void terminate() { ed.text[static_cast<std::size_t>(ed.length)] = '\0'; }

// Shows the text from the cursor on, and a blank behind it that clears a
// character a deletion left.
void redraw_from_cursor() {
  set_cursor(CursorRequest::hidden);
  screen().gotoxy(ed.column + ed.cursor, ed.row);
  screen().cputs(std::string_view(ed.text.data() + ed.cursor, static_cast<std::size_t>(ed.length - ed.cursor)));
  // With length equal to room the answer has no cell left for the blank, and writing it would
  // spoil what stands to its right.
  if (ed.length < ed.room) put_at(ed.length, ' ');
  place_cursor();
  set_cursor(CursorRequest::by_mode);
}

// One cell blanked while the cursor is hidden.
void blank_cell(int index) {
  set_cursor(CursorRequest::hidden);
  put_at(index, ' ');
  place_cursor();
  set_cursor(CursorRequest::by_mode);
}

void delete_at_cursor() {
  if (ed.cursor < ed.length) {
    char* at = ed.text.data() + ed.cursor;
    // For "abc" with the cursor on b, two bytes move, c and the zero, which gives "ac".
    std::memmove(at, at + 1, static_cast<std::size_t>(ed.length - ed.cursor));  // with the terminator
    --ed.length;
    redraw_from_cursor();
  } else {
    blank_cell(ed.cursor);
  }
}

// At the end of the text the last character goes in both modes. Further left the mode decides:
// "abc" with the cursor on c becomes "ac" in insert mode, but "a c" in overwrite mode, where the
// length stays 3.
void backspace() {
  if (ed.cursor == ed.length && ed.length > 0) {
    --ed.cursor;
    --ed.length;
    terminate();
    blank_cell(ed.length);
  } else if (ed.cursor > 0 && insert_mode) {
    --ed.cursor;
    delete_at_cursor();
  } else if (ed.cursor > 0) {
    --ed.cursor;
    ed.text[static_cast<std::size_t>(ed.cursor)] = ' ';
    redraw_from_cursor();
  }
}

// Esc: the text ends at the cursor; the editing goes on.
void cut_at_cursor() {
  set_cursor(CursorRequest::hidden);
  // Runs before length is cut, since the old length tells how many cells to blank.
  for (int i = ed.cursor; i < ed.length; ++i) put_at(i, ' ');
  ed.length = ed.cursor;
  terminate();
  place_cursor();
  set_cursor(CursorRequest::by_mode);
}

void type_character(char c) {
  if (insert_mode) {
    if (ed.length >= ed.room) return;
    char* at = ed.text.data() + ed.cursor;
    std::memmove(at + 1, at, static_cast<std::size_t>(ed.length - ed.cursor + 1));  // with the terminator
    *at = c;
    ++ed.length;
    // length already counts c while cursor still points at it, so equality means c was added at
    // the end and one cell is enough. Otherwise c and the shifted tail are redrawn, which is why
    // the cursor moves only afterwards.
    if (ed.cursor == ed.length - 1) put_at(ed.cursor, c);
    else redraw_from_cursor();
    ++ed.cursor;
  } else {
    if (ed.cursor >= ed.room) return;
    ed.text[static_cast<std::size_t>(ed.cursor)] = c;
    put_at(ed.cursor, c);
    ++ed.cursor;
    if (ed.cursor > ed.length) {
      ed.length = ed.cursor;
      terminate();
    }
  }
  place_cursor();
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Two digits, or a leading sign, make a complete numeric answer.
bool answer_complete() {
  const char first = ed.text[0];
  if (first == '-' || first == '+' || first == '=') return true;
  // With accept_digits 2, "1" goes on and "12" ends the edit. The digits count from the start of
  // the text, wherever the cursor is.
  if (ed.length < ed.accept_digits) return false;
  for (int i = 0; i < ed.accept_digits; ++i)
    if (!is_digit(ed.text[static_cast<std::size_t>(i)])) return false;
  return true;
}

enum class Outcome { go_on, end };

Outcome extended_key(int scan_code) {
  switch (scan_code) {
    case scan::f10:
    case scan::up:
    case scan::down: return Outcome::end;
    case scan::home: ed.cursor = 0; break;
    case scan::end: ed.cursor = ed.length; break;
    case scan::left:
      if (ed.cursor > 0) --ed.cursor;
      break;
    case scan::right:
      if (ed.cursor < ed.length) ++ed.cursor;
      break;
    case scan::ins:
      insert_mode = insert_mode ? 0 : 1;
      set_cursor(insert_mode ? CursorRequest::insert : CursorRequest::overwrite);
      break;
    case scan::del: delete_at_cursor(); break;
    default: break;  // no action for it
  }
  place_cursor();
  return Outcome::go_on;
}

}  // namespace

void set_cursor(CursorRequest request) {
  using namespace cursor_shape;
  // Resolved before the switch, which therefore never meets by_mode.
  if (request == CursorRequest::by_mode) request = insert_mode ? CursorRequest::insert : CursorRequest::overwrite;
  platform::CursorType shape{};
  switch (request) {
    case CursorRequest::insert: shape = {insert_start, end_line}; break;
    case CursorRequest::overwrite: shape = {overwrite_start, end_line}; break;
    case CursorRequest::hidden:
    case CursorRequest::by_mode: shape = {hidden_start, hidden_end}; break;
  }
  screen().set_cursor_type(shape);
}

int edit_line(int row, int column, std::span<char> text, int room, int start, bool auto_accept, int accept_digits) {
  if (text.empty()) return ascii::enter;  // no buffer to edit in
  ed.accept_digits = std::max(accept_digits, 1);
  ed.text = text;
  // An 81-byte buffer gives at most 80 characters; a negative room becomes 0.
  ed.room = std::clamp(room, 0, static_cast<int>(text.size()) - 1);
  ed.row = row;
  ed.column = column;
  ed.length = static_cast<int>(strnlen(text.data(), text.size()));
  ed.cursor = 0;
  set_cursor(CursorRequest::hidden);
  ed.length = std::min(ed.length, ed.room);
  terminate();
  // The cursor is still 0 here, so the whole text is drawn; only then does it move to start.
  redraw_from_cursor();
  ed.cursor = std::clamp(start, 0, ed.length);
  place_cursor();
  set_cursor(CursorRequest::by_mode);

  for (;;) {
    ed.key = read_key(ed.extended);
    const int key = ed.key;
    // Scan codes go through the same test: one that fails it ends the edit at once and never
    // reaches extended_key.
    const bool edits = key == ascii::backspace || key == ascii::esc || (key >= first_typed && key <= last_typed);
    if (!edits) return key;
    if (ed.extended) {
      if (extended_key(key) == Outcome::end) return key;
    } else if (key == ascii::backspace) {
      backspace();
    } else if (key == ascii::esc) {
      cut_at_cursor();
    } else {
      type_character(static_cast<char>(key));
      if (auto_accept && answer_complete()) {
        if (ed.text[0] == '=') ed.text[0] = '+';
        return ascii::enter;
      }
    }
  }
}

}  // namespace editor
