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
#include <exception>
#include <string_view>
#include <vector>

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
// --- colours

// The PC's colour numbers 0..7 (black, blue, green, cyan, red, magenta, brown,
// light grey) as curses numbers; +8 is the bright half on both.
constexpr std::array<short, 8> curses_colour{COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                             COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr int pc_colour = 0x07;  // the colour bits of a nibble
constexpr int pc_bright = 0x08;  // and its bright bit
constexpr int basic_colours = 8;
constexpr int full_colours = 16;
constexpr std::uint8_t nibble = 0x0F;
constexpr int pc_black = 0;
constexpr int pc_grey = 0x07;
// How light each of the PC's 16 colours looks (0..255), for a terminal without
// colours: a background lighter than its text shows as reverse video.
constexpr std::array<int, 16> pc_lightness{0, 12, 122, 134, 36, 48, 97, 170, 85, 97, 206, 218, 121, 133, 242, 255};
constexpr int background_shift = 4;

int palette(int colors, int pairs) {
  if (colors >= full_colours && pairs >= full_colours * full_colours) return full_colours;
  if (colors >= basic_colours && pairs >= basic_colours * basic_colours) return basic_colours;
  return 0;
}

short curses_of(int pc) {
  return static_cast<short>(curses_colour[static_cast<std::size_t>(pc & pc_colour)] +
                            ((pc & pc_bright) ? basic_colours : 0));
}

// Pairs are numbered 1 + background * colours + foreground, so that no cell
// depends on the terminal's own colours (pair 0). A terminal with just enough
// pairs for every combination (8 colours, 64 pairs) keeps pair 0 for light grey
// on black, and black on black takes that pair's number.
constexpr short grey_on_black = COLOR_WHITE;

short swap_default(short raw) { return raw == grey_on_black ? 0 : raw == 0 ? grey_on_black : raw; }

bool pair_zero_used(int n, int pairs) { return pairs <= n * n; }

short pair_number(short foreground, short background, int n, int pairs) {
  auto raw = static_cast<short>(background * n + foreground);
  return pair_zero_used(n, pairs) ? swap_default(raw) : static_cast<short>(raw + 1);
}

// --- glyphs where the host's character set is not Unicode: the line drawing of
// the terminal's alternate set, and "?" for what it has not.
constexpr std::uint8_t first_box = 0xB3;
constexpr std::string_view box_lines = "xuuukkuxkjjjkmvwtqnttmlvwtqnvvwwmmllnnjl";  // 0xB3..0xDA
struct AltGlyph {
  std::uint8_t ch;
  char acs;
};
constexpr std::array<AltGlyph, 9> alt_glyphs{{
    {0xB0, 'a'},
    {0xB1, 'a'},
    {0xB2, 'a'},
    {0xDB, '0'},
    {0xF8, 'f'},
    {0xF1, 'g'},
    {0xF3, 'y'},
    {0xF2, 'z'},
    {0xE3, '{'},
}};

chtype narrow_glyph(std::uint8_t ch) {
  if (ch >= ' ' && ch < 0x7F) return ch;
  if (ch >= first_box && ch < first_box + box_lines.size()) return NCURSES_ACS(box_lines[ch - first_box]);
  for (const AltGlyph& g : alt_glyphs)
    if (g.ch == ch) return NCURSES_ACS(g.acs);
  return ch == 0 ? ' ' : '?';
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

// --- the terminal given back on the paths that unwind nothing
TerminalConsole* rescued = nullptr;
struct Rescue {
  int fd = -1;
  termios saved{};
  bool have_saved = false;
  std::array<char, 256> reset{};
  std::size_t reset_length = 0;
  volatile std::sig_atomic_t armed = 0;
};
Rescue rescue;
std::terminate_handler previous_terminate = nullptr;

extern "C" void on_fatal_signal(int sig) {
  // Only what is safe in a signal handler: a write and the saved modes.
  if (rescue.armed) {
    ssize_t ignored = write(rescue.fd, rescue.reset.data(), rescue.reset_length);
    (void)ignored;
    if (rescue.have_saved) tcsetattr(rescue.fd, TCSANOW, &rescue.saved);
  }
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void restore_rescued() {
  if (rescued) rescued->restore();
}

void on_terminate() {
  restore_rescued();
  if (previous_terminate) previous_terminate();
  std::abort();
}

void prepare_rescue(const TerminalConsole::Curses& c) {
  std::string reset;
  for (const char* s : {c.reset_style, capability("sgr0"), capability("cnorm"), capability("rmcup")})
    if (s) reset += s;
  rescue.reset_length = std::min(reset.size(), rescue.reset.size());
  std::memcpy(rescue.reset.data(), reset.data(), rescue.reset_length);
}

constexpr std::array<int, 5> fatal_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

constexpr const char* set_term_hint = "set TERM to the terminal's type (TERM=xterm-256color, say)";
}  // namespace

// --- the look

TerminalLook terminal_look(std::uint8_t attr, int colors, int pairs) {
  int foreground = attr & nibble;
  int background = (attr >> background_shift) & nibble;
  switch (palette(colors, pairs)) {
    case full_colours:
      return {pair_number(curses_of(foreground), curses_of(background), full_colours, pairs), false, false};
    case basic_colours:
      return {pair_number(curses_of(foreground & pc_colour), curses_of(background & pc_colour), basic_colours, pairs),
              (foreground & pc_bright) != 0, false};
    default: {
      const int hue = foreground & pc_colour;
      return {0, (foreground & pc_bright) != 0,
              pc_lightness[static_cast<std::size_t>(background)] > pc_lightness[static_cast<std::size_t>(foreground)],
              hue != pc_black && hue != pc_grey};
    }
  }
}

PairColours terminal_pair_colours(short pair, int colors, int pairs) {
  int n = palette(colors, pairs);
  if (n == 0) return {COLOR_WHITE, COLOR_BLACK};
  short raw = pair_zero_used(n, pairs) ? swap_default(pair) : static_cast<short>(pair - 1);
  return {static_cast<short>(raw % n), static_cast<short>(raw / n)};
}

int terminal_pairs_used(int colors, int pairs) {
  int n = palette(colors, pairs);
  return n == 0 ? 0 : n * n + (pair_zero_used(n, pairs) ? 0 : 1);
}

CursorStyle cursor_style(CursorType t) {
  if (t.hidden()) return CursorStyle::hidden;
  return t == CursorType{} ? CursorStyle::underline : CursorStyle::block;
}

namespace {
// The rows a terminal needs: one fewer when the program named a frame row.
int rows_needed(int frame_row) { return frame_row != 0 ? Console::rows - 1 : Console::rows; }
}  // namespace

ScreenFit screen_fit(int columns, int rows, int frame_row) {
  if (columns < Console::columns) return {};
  if (rows >= Console::rows) return {true, 0};
  if (rows >= rows_needed(frame_row)) return {true, frame_row};
  return {};
}

int terminal_row(int row, int left_out) {
  if (left_out == 0 || row < left_out) return row;
  return row == left_out ? 0 : row - 1;
}

int cursor_terminal_row(int row, int left_out) {
  if (left_out == 0 || row != left_out) return terminal_row(row, left_out);
  return std::min(row, Console::rows - 1);
}

std::array<std::string, 3> TerminalConsole::too_small_text(int columns, int rows, int needed_rows) {
  return {"This terminal is " + std::to_string(columns) + " x " + std::to_string(rows) + ";",
          "please make it at least " + std::to_string(Console::columns) + " x " + std::to_string(needed_rows) + ",",
          "or press Ctrl-C to leave."};
}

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
  rescued = t;
  rescue.fd = STDOUT_FILENO;
  rescue.have_saved = tcgetattr(STDOUT_FILENO, &rescue.saved) == 0;
  static bool handlers_installed = false;
  if (!handlers_installed) {
    handlers_installed = true;
    std::atexit(restore_rescued);
    previous_terminate = std::set_terminate(on_terminate);
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int sig : fatal_signals) sigaction(sig, &sa, nullptr);
  }
  return t;
}

TerminalConsole::~TerminalConsole() {
  restore();
  if (rescued == this) rescued = nullptr;
  if (curses_->screen) delscreen(curses_->screen);
  if (owns_streams_) {
    if (in_) std::fclose(in_);
    if (out_) std::fclose(out_);
  }
  if (--consoles_with_resize == 0) sigaction(SIGWINCH, &previous_resize, nullptr);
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
    if (rescued == this) prepare_rescue(*curses_);
  } else {
    set_term(curses_->screen);
    clearok(curscr, TRUE);  // a shell had the terminal: draw it all again
  }
  active_ = true;
  if (rescued == this) rescue.armed = 1;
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
  rescue.armed = 0;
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
    chtype ch = narrow_glyph(c.ch) | a | COLOR_PAIR(look.pair);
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
