#pragma once
// The 80x25 text screen of the virtual PC and the console library calls the
// editor makes on it (cursor placement, text in the current attribute, clear
// screen, cells written straight into screen memory, the cursor's shape).
// The screen itself is memory; a backend (the terminal, or none in tests)
// shows it. Keys come through the machine's keyboard (dos.h, conio keys below).

#include <array>
#include <cstdint>
#include <string_view>

namespace platform {

struct Cell {
  std::uint8_t ch = ' ';     // code page 437
  std::uint8_t attr = 0x07;  // background in the high nibble, foreground in the low
  friend bool operator==(Cell, Cell) = default;
};

// The cursor as INT 10h AH=01h sets it: start and end scan lines; bit 5 of the
// start line switches it off.
struct CursorType {
  static constexpr std::uint8_t off_bit = 0x20;
  std::uint8_t start = 6;
  std::uint8_t end = 7;
  bool hidden() const { return (start & off_bit) != 0; }
  friend bool operator==(CursorType, CursorType) = default;
};

class ConsoleBackend;

class Console {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 25;

  // --- the console library (positions count from 1 at the top left)
  // A position off the screen is ignored, as the console library ignores it.
  void gotoxy(int column, int row);
  int wherex() const { return cursor_column_; }
  int wherey() const { return cursor_row_; }
  void textattr(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t current_attribute() const { return attr_; }
  // Writes at the cursor in the current attribute and moves the cursor on. Every
  // byte is a character of the screen (control codes show their glyphs). Text
  // past column 80 goes on in the next row; nothing is ever scrolled: after the
  // last cell the cursor stays there and further text is dropped until the
  // cursor is placed again.
  void cputs(std::string_view text);
  void putch(std::uint8_t c);
  void clrscr();  // blanks in the current attribute, cursor to (1, 1)
  // Cells straight into screen memory, row by row, without moving the cursor.
  // `cells` holds (right - left + 1) * (bottom - top + 1) cells. A rectangle
  // that is not on the screen does nothing and gives false.
  bool puttext(int left, int top, int right, int bottom, const Cell* cells);
  bool gettext(int left, int top, int right, int bottom, Cell* cells) const;
  void set_cursor_type(CursorType t);
  CursorType cursor_type() const { return cursor_type_; }

  // --- rows the program names for terminals smaller than the screen (0: none)
  // The frame row holds nothing but the frame of what is drawn: a terminal one
  // row short leaves it out and shows the rows below it one row up.
  void set_frame_row(int row);
  int frame_row() const { return frame_row_; }
  // The answer rows hold the program's questions: a terminal too small for the
  // screen still shows them under its note, so that a question can be answered.
  void set_answer_rows(int first, int last);
  int first_answer_row() const { return first_answer_row_; }
  int last_answer_row() const { return last_answer_row_; }

  // --- for backends and tests
  Cell cell(int column, int row) const;      // (1, 1) to (80, 25)
  std::string_view row_text(int row) const;  // the characters of a row, 80 bytes
  void set_backend(ConsoleBackend* b) { backend_ = b; }
  ConsoleBackend* backend() const { return backend_; }
  // Counts every change of cells, cursor or shape, so a backend can tell at once
  // that nothing needs showing.
  std::uint64_t version() const { return version_; }
  // Shows what changed; called at every wait for a key.
  void present();

 private:
  std::array<std::array<Cell, columns>, rows> cells_{};
  std::array<std::array<char, columns>, rows> chars_ = blank_chars();  // mirror of cells_[r][c].ch
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  bool past_end_ = false;  // the last cell was written; text is dropped
  std::uint8_t attr_ = 0x07;
  CursorType cursor_type_{};
  int frame_row_ = 0;
  int first_answer_row_ = 0;
  int last_answer_row_ = 0;
  ConsoleBackend* backend_ = nullptr;
  std::uint64_t version_ = 0;
  void put_cell(int column, int row, Cell c);
  static constexpr std::array<std::array<char, columns>, rows> blank_chars() {
    std::array<std::array<char, columns>, rows> a{};
    for (auto& r : a) r.fill(' ');
    return a;
  }
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual void show(const Console& screen) = 0;
  // Hands the host's terminal back (a DOS command runs with its own output and
  // input); the next show() takes it again and draws the whole screen.
  virtual void suspend() {}
};

// The machine's console, for the programs' console library calls.
Console& console();

// Key test and key read of the console library (kbhit, getch): the same keyboard
// as DOS's. getch gives 0 and then the scan code for an extended key. Both show
// the screen first, so it is current whenever the program waits.
bool console_key_waiting();
int console_read_key();
// True when the keys come from a file or a pipe that has ended: none will ever
// be waiting again, and a read ends the program with the reason.
bool console_keys_ended();

// Before a DOS command that writes to the terminal or reads from it: the host
// terminal is handed back, cleared as a PC's screen is cleared for a command,
// until the program next waits for a key, when the screen is shown again as it
// stands in memory.
void console_suspend();

}  // namespace platform
