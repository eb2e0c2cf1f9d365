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
  std::uint8_t start = 6;
  std::uint8_t end = 7;
  bool hidden() const { return (start & 0x20) != 0; }
  friend bool operator==(CursorType, CursorType) = default;
};

class ConsoleBackend;

class Console {
 public:
  static constexpr int columns = 80;
  static constexpr int rows = 25;

  // --- the console library (positions count from 1 at the top left)
  void gotoxy(int column, int row);
  int wherex() const { return cursor_column_; }
  int wherey() const { return cursor_row_; }
  void textattr(std::uint8_t attr) { attr_ = attr; }
  std::uint8_t current_attribute() const { return attr_; }
  // Writes at the cursor in the current attribute and moves the cursor on. Text
  // past column 80 goes on in the next row; nothing is ever scrolled, and text
  // past the last cell is dropped.
  void cputs(std::string_view text);
  void putch(std::uint8_t c);
  void clrscr();  // blanks in the current attribute, cursor to (1, 1)
  // Cells straight into screen memory, row by row, without moving the cursor.
  void puttext(int left, int top, int right, int bottom, const Cell* cells);
  void gettext(int left, int top, int right, int bottom, Cell* cells) const;
  void set_cursor_type(CursorType t) { cursor_type_ = t; }
  CursorType cursor_type() const { return cursor_type_; }

  // --- for backends and tests
  Cell cell(int column, int row) const;
  std::string_view row_text(int row) const;  // the characters of a row, 80 bytes
  void set_backend(ConsoleBackend* b) { backend_ = b; }
  ConsoleBackend* backend() const { return backend_; }
  // Shows what changed; called at every wait for a key.
  void present();

 private:
  std::array<std::array<Cell, columns>, rows> cells_{};
  std::array<std::array<char, columns>, rows> chars_{};  // mirror of cells_[r][c].ch
  int cursor_column_ = 1;
  int cursor_row_ = 1;
  std::uint8_t attr_ = 0x07;
  CursorType cursor_type_{};
  ConsoleBackend* backend_ = nullptr;
  void put_cell(int column, int row, Cell c);
};

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  virtual void show(const Console& screen) = 0;
};

// The machine's console, for the programs' console library calls.
Console& console();

// Key test and key read of the console library (kbhit, getch): the same keyboard
// as DOS's. getch gives 0 and then the scan code for an extended key.
bool console_key_waiting();
int console_read_key();

}  // namespace platform
