#pragma once
// The console on the host's terminal (ncursesw). The 80x25 screen stands at the
// top left of the terminal, each cell its code page 437 glyph in Unicode and
// its attribute as colours, and only changed cells are written. The terminal's
// bytes become the PC's keys, through the machine's keyboard, so host keys are
// taken there before the program sees them. The terminal is taken at the first
// show, so that what a program prints before it (a usage line, a card that does
// not answer) stays readable, and it is given back however the program ends.
//
// How the screen looks (terminal_look.h) and where it stands (screen_fit.h) are
// plain functions of their own, and the rescue on the paths that unwind nothing
// (terminal_rescue.h) a module of its own; this is the curses backend.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "host/terminal/screen_fit.h"
#include "host/terminal/terminal_keys.h"
#include "host/terminal/terminal_look.h"
#include "platform/console.h"
#include "platform/device.h"

namespace platform {

class Machine;
class TerminalRescue;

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
  std::unique_ptr<TerminalRescue> rescue_;  // only for the terminal of the standard streams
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
