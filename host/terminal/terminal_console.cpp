#include "host/terminal/terminal_console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "host/terminal/terminal_rescue.h"
#include "platform/cp437.h"
#include "platform/machine.h"
#include "util/signal_wake.h"

// Last: term.h defines every capability name as a macro.
#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <curses.h>
#include <term.h>
#undef columns
#undef lines

namespace platform {

struct TerminalConsole::Curses {
  SCREEN* screen = nullptr;
  const char* set_style = nullptr;    // the terminal's cursor-style sequence, if any
  const char* reset_style = nullptr;  // and the one back to its own style
  const char* clear = nullptr;        // clears the terminal's screen
  bool styled = false;                // a style was given since the terminal was taken
};

namespace {
// The look's colour numbers are curses' own.
static_assert(terminal_colour::black == COLOR_BLACK && terminal_colour::red == COLOR_RED &&
              terminal_colour::green == COLOR_GREEN && terminal_colour::yellow == COLOR_YELLOW &&
              terminal_colour::blue == COLOR_BLUE && terminal_colour::magenta == COLOR_MAGENTA &&
              terminal_colour::cyan == COLOR_CYAN && terminal_colour::white == COLOR_WHITE);

chtype curses_glyph(std::uint8_t ch) {
  NarrowGlyph g = narrow_glyph(ch);
  return g.alternate ? NCURSES_ACS(g.ch) : static_cast<chtype>(static_cast<unsigned char>(g.ch));
}

// --- cursor styles (DECSCUSR numbers: a blinking cursor, as the PC's)
constexpr int style_blinking_block = 1;
constexpr int style_blinking_underline = 3;
// tmux knows the sequence whatever the terminal type inside it says.
constexpr const char* decscusr = "\x1b[%p1%d q";
constexpr const char* decscusr_reset = "\x1b[0 q";
constexpr int curses_invisible = 0, curses_normal = 1, curses_very_visible = 2;

const char* capability(const char* name) {
  char* s = tigetstr(name);
  return s == reinterpret_cast<char*>(-1) ? nullptr : s;
}

// --- resizing
volatile std::sig_atomic_t resized = 0;
extern "C" void on_resize(int) {
  resized = 1;
  signal_wake();  // drawn again at once, also while the machine sleeps
}
struct sigaction previous_resize {};
int consoles_with_resize = 0;

// What a fatal signal writes to give the terminal back: the terminal's own
// cursor style, colours, cursor and normal screen.
std::string reset_sequences(const TerminalConsole::Curses& c) {
  std::string reset;
  for (const char* s : {c.reset_style, capability("sgr0"), capability("cnorm"), capability("rmcup")})
    if (s) reset += s;
  return reset;
}

constexpr const char* set_term_hint = "set TERM to the terminal's type (TERM=xterm-256color, say)";
}  // namespace

// --- the backend

TerminalConsole::TerminalConsole(Token, Machine& m, Console& screen, int in_fd, int out_fd)
    : machine_(m), screen_(screen), in_fd_(in_fd), out_fd_(out_fd), curses_(std::make_unique<Curses>()) {}

TerminalConsole* TerminalConsole::start_on(Machine& m, Console& screen, int in_fd, int out_fd, std::string& error) {
  if (!isatty(in_fd) || !isatty(out_fd)) {
    error = "the screen needs a terminal: standard input and output must both be one";
    return nullptr;
  }
  // ncursesw shows the glyphs in the host's character set, which is the locale's.
  std::setlocale(LC_CTYPE, "");
  int status = 0;
  const char* term = std::getenv("TERM");
  if (!term || !*term) {
    error = std::string("TERM is not set, so the terminal's type is unknown; ") + set_term_hint;
    return nullptr;
  }
  const std::string named = std::string("TERM=") + term + ": ";
  if (setupterm(nullptr, out_fd, &status) != OK) {
    error = named + "this terminal type is not known to this host; " + set_term_hint +
            ", or install its description (Debian's ncurses-term has most)";
    return nullptr;
  }
  // The screen is drawn by placing the cursor: a terminal that cannot (dumb,
  // a type that describes no terminal) would show a scroll of cells.
  const bool addressable = capability("cup") != nullptr;
  del_curterm(set_curterm(nullptr));  // the screen itself comes at the first show
  if (!addressable) {
    error = named + "this terminal cannot place the cursor, which the screen needs; run the program in a terminal " +
            "window or on the console, or " + set_term_hint;
    return nullptr;
  }

  TerminalConsole& t = m.install(std::make_unique<TerminalConsole>(Token{}, m, screen, in_fd, out_fd));
  t.no_colour_ = std::getenv("NO_COLOR") != nullptr;  // set to anything, as its convention says
  termios modes{};
  if (tcgetattr(in_fd, &modes) == 0 && modes.c_cc[VINTR] != _POSIX_VDISABLE)
    t.decoder_.set_interrupt_byte(modes.c_cc[VINTR]);
  if (in_fd == STDIN_FILENO && out_fd == STDOUT_FILENO) {
    t.in_ = stdin;
    t.out_ = stdout;
  } else {
    t.in_ = fdopen(dup(in_fd), "r");
    t.out_ = fdopen(dup(out_fd), "w");
    t.owns_streams_ = true;
  }
  if (consoles_with_resize++ == 0) {
    (void)open_signal_wake();
    struct sigaction sa {};
    sa.sa_handler = on_resize;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;  // a resize must not break a read the program is in (a DOS command's pause)
    sigaction(SIGWINCH, &sa, &previous_resize);
  }
  m.console = &screen;
  screen.set_backend(&t);
  m.speaker = [&t](unsigned hz, unsigned ms) { t.ring(hz, ms); };
  m.at_exit([&t] { t.restore(); });
  return &t;
}

TerminalConsole* TerminalConsole::start(Machine& m, Console& screen, std::string& error) {
  TerminalConsole* t = start_on(m, screen, STDIN_FILENO, STDOUT_FILENO, error);
  if (!t) return nullptr;
  t->rescue_ = std::make_unique<TerminalRescue>(STDOUT_FILENO, [t] { t->restore(); });
  return t;
}

TerminalConsole::~TerminalConsole() {
  restore();
  rescue_.reset();
  if (curses_->screen) delscreen(curses_->screen);
  if (owns_streams_) {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
  }
  if (--consoles_with_resize == 0) put_back_if_ours(SIGWINCH, on_resize, previous_resize);
}

bool TerminalConsole::enter() {
  if (broken_) return false;
  std::fflush(stdout);
  std::fflush(stderr);
  if (!curses_->screen) {
    SCREEN* s = in_ && out_ ? newterm(nullptr, out_, in_) : nullptr;
    if (!s) {
      broken_ = true;
      return false;
    }
    curses_->screen = s;
    set_term(s);
    raw();  // Ctrl-C and Ctrl-Z are keys of the program, as on the PC
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // the decoder reads the bytes the terminal sends
    typeahead(-1);          // never hold the screen back for keys not read yet
    scrollok(stdscr, FALSE);
    if (!no_colour_ && has_colors() && start_color() == OK) {
      colors_ = COLORS;
      pairs_ = COLOR_PAIRS;
      constexpr std::uint8_t pc_blank = 0x07;  // light grey on black
      if (terminal_look(pc_blank, colors_, pairs_).pair == 0) assume_default_colors(COLOR_WHITE, COLOR_BLACK);
      int used = terminal_pairs_used(colors_, pairs_);
      for (int p = 1; p < used; ++p) {
        PairColours pc = terminal_pair_colours(static_cast<short>(p), colors_, pairs_);
        init_pair(static_cast<short>(p), pc.foreground, pc.background);
      }
    }
    const char* codeset = nl_langinfo(CODESET);
    unicode_ = codeset && std::strcmp(codeset, "UTF-8") == 0;
    curses_->set_style = capability("Ss");
    curses_->reset_style = capability("Se");
    if (!curses_->set_style && std::getenv("TMUX")) {
      curses_->set_style = decscusr;
      curses_->reset_style = decscusr_reset;
    }
    if (curses_->set_style && !curses_->reset_style) curses_->reset_style = decscusr_reset;
    curses_->clear = capability("clear");
    if (rescue_) rescue_->set_reset(reset_sequences(*curses_));
  } else {
    set_term(curses_->screen);
    clearok(curscr, TRUE);  // a shell had the terminal: draw it all again
  }
  active_ = true;
  if (rescue_) rescue_->arm(true);
  shown_.forget();
  dirty_ = true;
  shown_style_ = -1;
  term_rows_ = 0;  // ask the size afresh
  return true;
}

void TerminalConsole::send(const char* sequence) {
  // Straight to the terminal: ncurses has flushed all it had (curs_set and
  // doupdate flush), and its putp would write to standard output instead.
  if (!sequence) return;
  std::string_view s(sequence);
  while (!s.empty()) {
    ssize_t n = write(out_fd_, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

void TerminalConsole::restore() {
  if (!active_) return;
  // The program's last screen first (cleared at its end): a terminal without
  // an alternate screen (the Linux console) keeps it, not the one before.
  show(screen_);
  if (rescue_) rescue_->arm(false);
  set_term(curses_->screen);
  if (curses_->styled) send(curses_->reset_style);
  curses_->styled = false;
  endwin();
  active_ = false;
  std::fflush(out_);
}

void TerminalConsole::suspend() {
  const bool shown = active_;
  restore();
  // The program cleared its screen for what comes now; the terminal's own
  // screen is cleared too, so that the command's output stands alone.
  if (shown) send(curses_->clear);
}

void TerminalConsole::check_size() {
  if (!resized && term_rows_ != 0) return;
  resized = 0;
  int rows = LINES, cols = COLS;
  winsize ws{};
  if (ioctl(out_fd_, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
    rows = ws.ws_row;
    cols = ws.ws_col;
  }
  if (rows != LINES || cols != COLS) resize_term(rows, cols);
  term_rows_ = rows;
  term_columns_ = cols;
  // Whatever stood beyond the screen, or the old message, goes.
  werase(stdscr);
  clearok(curscr, TRUE);
  shown_.forget();
  dirty_ = true;
}

void TerminalConsole::draw_too_small(const Console& screen) {
  werase(stdscr);
  int y = 0;
  for (const std::string& line : too_small_text(term_columns_, term_rows_, rows_needed(screen.frame_row())))
    if (y < term_rows_) mvwaddnstr(stdscr, y++, 0, line.c_str(), term_columns_);
  // The program's questions below, so that one can be answered here (whether
  // to leave, say).
  bool cursor_shown = false;
  const int first = screen.first_answer_row(), last = screen.last_answer_row();
  if (first != 0) {
    const int top = y + 1;  // a blank row between
    const int columns = std::min(term_columns_, Console::columns);
    for (int row = first; row <= last && top + row - first < term_rows_; ++row)
      for (int column = 1; column <= columns; ++column)
        draw_cell(top + row - first, column - 1, screen.cell(column, row));
    const int cursor_y = top + screen.wherey() - first;
    if (screen.wherey() >= first && screen.wherey() <= last && cursor_y < term_rows_ && screen.wherex() <= columns) {
      set_cursor_style(cursor_style(screen.cursor_type()));
      wmove(stdscr, cursor_y, screen.wherex() - 1);
      cursor_shown = true;
    }
  }
  if (!cursor_shown) set_cursor_style(CursorStyle::hidden);
  wnoutrefresh(stdscr);
  doupdate();
}

void TerminalConsole::draw_cell(int y, int x, Cell c) {
  TerminalLook look = terminal_look(c.attr, colors_, pairs_);
  attr_t a = (look.bold ? A_BOLD : A_NORMAL) | (look.reverse ? A_REVERSE : A_NORMAL) |
             (look.underline ? A_UNDERLINE : A_NORMAL);
  if (unicode_) {
    std::array<wchar_t, 2> text{static_cast<wchar_t>(cp437_to_unicode(c.ch)), L'\0'};
    cchar_t cc{};
    setcchar(&cc, text.data(), a, look.pair, nullptr);
    mvwadd_wchnstr(stdscr, y, x, &cc, 1);
  } else {
    chtype ch = curses_glyph(c.ch) | a | COLOR_PAIR(look.pair);
    mvwaddchnstr(stdscr, y, x, &ch, 1);
  }
}

void TerminalConsole::set_cursor_style(CursorStyle style) {
  if (static_cast<int>(style) != shown_style_) {
    if (style == CursorStyle::hidden) {
      curs_set(curses_invisible);
    } else if (curses_->set_style) {
      curs_set(curses_normal);
      int code = style == CursorStyle::block ? style_blinking_block : style_blinking_underline;
      send(tiparm(curses_->set_style, code));
      curses_->styled = true;
    } else {
      curs_set(style == CursorStyle::block ? curses_very_visible : curses_normal);
    }
    shown_style_ = static_cast<int>(style);
  }
}

void TerminalConsole::place_cursor(const Console& screen) {
  set_cursor_style(cursor_style(screen.cursor_type()));
  wmove(stdscr, cursor_terminal_row(screen.wherey(), fit_.left_out) - 1, screen.wherex() - 1);
}

void TerminalConsole::show(const Console& screen) {
  if (!active_ && !enter()) return;
  set_term(curses_->screen);
  check_size();
  const ScreenFit fit = screen_fit(term_columns_, term_rows_, screen.frame_row());
  if (fit != fit_) {
    fit_ = fit;
    werase(stdscr);
    shown_.forget();
    dirty_ = true;
  }
  if (!dirty_ && screen.version() == shown_version_) return;
  if (fit_.fits) {
    shown_.update(screen, [this](int column, int row, Cell c) {
      if (int y = terminal_row(row, fit_.left_out)) draw_cell(y - 1, column - 1, c);
    });
    place_cursor(screen);
    wnoutrefresh(stdscr);
    doupdate();
  } else {
    draw_too_small(screen);
  }
  shown_version_ = screen.version();
  dirty_ = false;
}

void TerminalConsole::read_keys(Micros now) {
  std::vector<Key> keys;
  decoder_.tick(now, keys);
  if (first_read_ || now >= last_read_ + read_interval) {
    first_read_ = false;
    last_read_ = now;
    pollfd p{in_fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      std::array<std::uint8_t, 64> buf{};
      ssize_t n = read(in_fd_, buf.data(), buf.size());
      for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[static_cast<std::size_t>(i)], now, keys);
    }
  }
  for (Key k : keys) machine_.post_key(k);
}

void TerminalConsole::catch_up(Micros now) {
  if (!active_) return;
  if (resized) show(screen_);  // drawn again at once, also while the program waits
  read_keys(now);
}

Micros TerminalConsole::next_event() const {
  std::optional<Micros> d = decoder_.deadline();
  return active_ && d ? *d : never;
}

void TerminalConsole::ring(unsigned hz, unsigned ms) {
  if (!active_ || !tone_rings_bell(hz, ms)) return;
  set_term(curses_->screen);
  beep();
}

}  // namespace platform
