#pragma once
// The console on the host's terminal (ncursesw). The 80x25 screen stands at the
// top left of the terminal, each cell its code page 437 glyph in Unicode and
// its attribute as colours, and only changed cells are written. The terminal's
// bytes become the PC's keys, through the machine's keyboard, so host keys are
// taken there before the program sees them. The terminal is taken at the first
// show, so that what a program prints before it (a usage line, a card that does
// not answer) stays readable, and it is given back however the program ends.
//
// The look and the bookkeeping are plain functions and a class of their own, so
// that tests need no terminal for them.

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "host/terminal/terminal_keys.h"
#include "platform/console.h"
#include "platform/device.h"

namespace platform {

class Machine;

// --- how the screen looks on a terminal

// How an attribute shows on a terminal with `colors` colours and `pairs` colour
// pairs: the foreground from the low nibble, the background from the high one.
// With 16 colours (and pairs for all of them) every nibble has its colour; with
// 8 the bright foregrounds are bold and the background loses its bright bit.
// Without colours (or with NO_COLOR set) the terminal's own colours are used:
// a bright foreground is bold, a background lighter than its text reverse
// video, and a text in a colour (not black, grey or white) underlined, so that
// attributes that differ in colour alone still look different.
struct TerminalLook {
  short pair = 0;  // colour pair, numbered as terminal_pair_colours() gives them
  bool bold = false;
  bool reverse = false;
  bool underline = false;
  friend bool operator==(TerminalLook, TerminalLook) = default;
};
TerminalLook terminal_look(std::uint8_t attr, int colors, int pairs);

// The colours (curses numbers) of a pair that terminal_look() uses. The
// terminal's own colours (pair 0) are used only where its pairs are too few for
// every combination otherwise; pair 0 then stands for light grey on black.
struct PairColours {
  short foreground;
  short background;
  friend bool operator==(PairColours, PairColours) = default;
};
PairColours terminal_pair_colours(short pair, int colors, int pairs);
int terminal_pairs_used(int colors, int pairs);  // how many pairs terminal_look() uses

// Terminals show a cursor style, not scan lines: the PC's normal cursor (the
// insert shape) is the underline, any other visible shape (overwrite's) the
// block, which terminals use for overwriting.
enum class CursorStyle { hidden, underline, block };
CursorStyle cursor_style(CursorType t);

// A terminal has no PC speaker, only a bell that rings for a long while. A
// short click (a key's acknowledgement) stays silent; a real tone rings it.
constexpr unsigned shortest_bell_ms = 100;
constexpr bool tone_rings_bell(unsigned hz, unsigned ms) { return hz > 0 && ms >= shortest_bell_ms; }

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
// The terminal row (from 1) that shows screen row `row`; 0 for the row left out.
int terminal_row(int row, int left_out);
// The terminal row on which the cursor stands when it is on screen row `row`:
// on the row left out it stands where the row below it is shown.
int cursor_terminal_row(int row, int left_out);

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

// --- the backend

class TerminalConsole final : public ConsoleBackend, public Device {
 public:
  // The console of a program on the terminal of its standard input and output:
  // `screen` becomes the machine's console and shows here. The machine owns the
  // backend; the terminal is given back by restore(), which also runs as an
  // exit hook of the machine, at exit(), on std::terminate and on a fatal
  // signal. nullptr, and the reason in `error`, when standard input or output
  // is no terminal or the host does not know the terminal's type.
  static TerminalConsole* start(Machine& m, Console& screen, std::string& error);
  // The same on a given terminal (a pseudo-terminal in tests), without the
  // handlers for exit, terminate and fatal signals.
  static TerminalConsole* start_on(Machine& m, Console& screen, int in_fd, int out_fd, std::string& error);
  struct Curses;  // ncurses' own state, kept out of this header
 private:
  struct Token {
    explicit Token() = default;
  };

 public:
  TerminalConsole(Token, Machine& m, Console& screen, int in_fd, int out_fd);  // through start()
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  void show(const Console& screen) override;
  // Gives the terminal back with its own screen cleared.
  void suspend() override;
  // The terminal as it was found: its modes, its normal screen, its cursor.
  // Harmless when done already; the next show takes the terminal again.
  void restore();
  bool active() const { return active_; }

  void catch_up(Micros now) override;
  Micros next_event() const override;
  int host_fd() const override { return active_ ? in_fd_ : -1; }

  // The plain words shown instead of the screen on a terminal smaller than it
  // (`needed_rows` is what it takes), with the way out.
  static std::array<std::string, 3> too_small_text(int columns, int rows, int needed_rows);

 private:
  bool enter();
  void check_size();
  void draw_too_small(const Console& screen);
  // A cell at a terminal position (from 0 at the top left).
  void draw_cell(int y, int x, Cell c);
  void set_cursor_style(CursorStyle style);
  void place_cursor(const Console& screen);
  void read_keys(Micros now);
  void ring(unsigned hz, unsigned ms);
  void send(const char* sequence);

  // The descriptor is looked at no more often than this; idling polls it anyway.
  static constexpr Micros read_interval = 1000;

  Machine& machine_;
  Console& screen_;
  int in_fd_;
  int out_fd_;
  std::FILE* out_ = nullptr;  // what ncurses writes to
  std::FILE* in_ = nullptr;
  std::unique_ptr<Curses> curses_;
  bool active_ = false;
  bool broken_ = false;  // the terminal could not be taken; nothing is shown
  bool owns_streams_ = false;
  bool unicode_ = true;     // the host's character set can show every glyph
  bool no_colour_ = false;  // NO_COLOR: attributes only, in the terminal's own colours
  int colors_ = 0;          // what terminal_look() is given
  int pairs_ = 0;
  int term_columns_ = 0;
  int term_rows_ = 0;
  ScreenFit fit_{};
  std::uint64_t shown_version_ = 0;
  bool dirty_ = true;     // the screen must be drawn whatever its version
  int shown_style_ = -1;  // the CursorStyle last given to the terminal; -1 unknown
  ShownScreen shown_;
  TerminalKeyDecoder decoder_;
  Micros last_read_ = 0;
  bool first_read_ = true;
};

}  // namespace platform
