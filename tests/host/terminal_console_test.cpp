// The terminal backend on a pseudo-terminal: what it writes is read back from
// the master side, and keys are typed into it there.

#include "host/terminal/terminal_console.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/machine.h"

namespace platform {
namespace {

// Written after the backend's output; everything before it is the backend's.
constexpr std::string_view marker =
    "\x02"
    "end-of-output"
    "\x03";

// Runs the terminal backend on the slave end of a pseudo-terminal while the test plays the user at
// the master end. A test draws into a Console and presents it, then reads at the master the bytes
// that arrived; keys typed there come back as the machine's keys. The fixture's machine has a
// manual clock, so key timing is counted in machine time, while the waits on the pseudo-terminal
// are real and limited. The last test forks a child for each way a program can end and looks at
// the terminal it leaves behind.
class TerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sequences and UTF-8 glyphs the tests look for depend on these variables, so they are
    // fixed here and not taken from whoever runs the tests.
    setenv("TERM", "xterm-256color", 1);
    setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("TMUX");
    winsize ws{};
    // 80 x 25 is the smallest size that shows the whole screen; a column or row less brings up the
    // notice about a small terminal.
    ws.ws_row = 25;
    ws.ws_col = 80;
    ASSERT_EQ(openpty(&master_, &slave_, nullptr, nullptr, &ws), 0);
    m_.set_time_limit(10'000'000);
  }
  void TearDown() override {
    close(master_);
    close(slave_);
  }

  // One descriptor serves for both input and output. A null result has already been reported with
  // its reason, so a caller needs only to stop. The tests never delete the pointer.
  TerminalConsole* start() {
    std::string error;
    TerminalConsole* t = TerminalConsole::start_on(m_, screen_, slave_, slave_, error);
    if (!t) ADD_FAILURE() << error;
    return t;
  }

  // What reached the terminal since the last call.
  std::string output() {
    // The marker goes in at the same end as the backend's output, and a terminal keeps the order
    // of its bytes. Once it arrives, all that was written before it has arrived too, so an empty
    // result means that nothing was written, not that it is still on its way.
    EXPECT_EQ(write(slave_, marker.data(), marker.size()), static_cast<ssize_t>(marker.size()));
    std::string got;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Searches all that has been gathered, not just the last piece, as a read can end in the
    // middle of the marker.
    while (got.find(marker) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) {
        ADD_FAILURE() << "the terminal's output never ended";
        return got;
      }
      pollfd p{master_, POLLIN, 0};
      // Waits a tenth of a second at most, so that the deadline above is looked at even when
      // nothing comes.
      if (poll(&p, 1, 100) <= 0) continue;
      char buf[4096];
      ssize_t n = read(master_, buf, sizeof buf);
      if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    }
    return got.substr(0, got.find(marker));
  }

  void type(std::string_view bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }

  void resize(int columns, int rows) {
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(columns);
    ASSERT_EQ(ioctl(master_, TIOCSWINSZ, &ws), 0);
    // raise returns only after the handler has run, so the new size has to be in place before this
    // line.
    std::raise(SIGWINCH);  // the test is no session of the terminal: it signals itself
  }

  // The keys the machine takes while its time passes by `us`, after the typed
  // bytes have had a real moment to cross the pseudo-terminal.
  std::vector<Key> keys_within(Micros us) {
    // This wait is in real time and ends early once input can be read. When nothing becomes
    // readable it gives up after a second and the loop still runs.
    pollfd p{slave_, POLLIN, 0};
    poll(&p, 1, 1000);
    std::vector<Key> got;
    // Counted on the machine's clock; the loop ends because idle() moves that clock on. Keys are
    // taken after each idle(), so several that arrive together come out in their order.
    Micros end = m_.now() + us;
    while (m_.now() < end) {
      m_.idle();
      while (m_.key_waiting()) got.push_back(m_.take_key());
    }
    return got;
  }

  // Raw here means that line editing and echo are both off; with one of them still on the answer
  // is false.
  bool raw_mode() const {
    termios t{};
    tcgetattr(slave_, &t);
    return (t.c_lflag & (ICANON | ECHO)) == 0;
  }

  int master_ = -1, slave_ = -1;
  // The order of these members matters: scope_ is built from m_, and destruction runs backwards,
  // so screen_ and scope_ are gone before the machine is.
  Machine m_{std::make_unique<ManualClock>()};
  MachineScope scope_{m_};
  Console screen_;
};

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

TEST_F(TerminalTest, RefusesWhatIsNoTerminalOrAnUnknownType) {
  std::string error;
  int pipe_fds[2];
  ASSERT_EQ(pipe(pipe_fds), 0);
  EXPECT_EQ(TerminalConsole::start_on(m_, screen_, pipe_fds[0], pipe_fds[1], error), nullptr);
  EXPECT_TRUE(contains(error, "terminal")) << error;
  close(pipe_fds[0]);
  close(pipe_fds[1]);

  // Stays set when the test ends; SetUp puts TERM right again for the next one.
  setenv("TERM", "no-such-terminal-type", 1);
  EXPECT_EQ(TerminalConsole::start_on(m_, screen_, slave_, slave_, error), nullptr);
  EXPECT_TRUE(contains(error, "no-such-terminal-type")) << error;
}

TEST_F(TerminalTest, ATerminalThatCannotPlaceTheCursorIsRefusedBeforeAnythingIsShown) {
  setenv("TERM", "dumb", 1);
  std::string error;
  EXPECT_EQ(TerminalConsole::start_on(m_, screen_, slave_, slave_, error), nullptr);
  EXPECT_TRUE(contains(error, "TERM=dumb: this terminal cannot place the cursor")) << error;
  EXPECT_TRUE(contains(error, "set TERM to the terminal's type")) << error;
  EXPECT_EQ(output(), "");
  // A refused start leaves the machine without a console, where one that succeeds attaches the
  // screen at once, before anything is drawn.
  EXPECT_EQ(m_.console, nullptr);
}

TEST_F(TerminalTest, NoColorGivesAttributesInTheTerminalsOwnColours) {
  setenv("NO_COLOR", "", 1);  // set to anything, even nothing
  TerminalConsole* t = start();
  // Removed before the ASSERT can leave the test, because SetUp does not reset this variable and
  // later tests look for colours.
  unsetenv("NO_COLOR");
  ASSERT_TRUE(t);
  screen_.textattr(0x07);
  screen_.cputs("form ");
  // 0x0F is 0x07 with the intensity bit 0x08 added. Without colours that bit is all that sets the
  // field apart, and it must come out as bold.
  screen_.textattr(0x0F);
  screen_.cputs("field");
  screen_.present();
  const std::string out = output();
  EXPECT_TRUE(contains(out, "field"));
  // No foreground or background colour is set; 39 and 49 are the terminal's own.
  const std::regex colour("\x1b\\[([0-9;]*;)?(3[0-8]|4[0-8]|9[0-7]|10[0-7])(;|m)");
  // The pattern finds a colour anywhere in a sequence's list of numbers: ESC[1;37m would match,
  // while ESC[39;49m does not.
  EXPECT_FALSE(std::regex_search(out, colour)) << out;
  const std::regex bold("\x1b\\[([0-9;]*;)?1(;|m)");
  EXPECT_TRUE(std::regex_search(out, bold)) << "the field is bold: " << out;
}

TEST_F(TerminalTest, TakesTheTerminalAtTheFirstShowAndDrawsGlyphsAndColours) {
  TerminalConsole* t = start();
  ASSERT_TRUE(t);
  EXPECT_EQ(m_.console, &screen_);
  EXPECT_EQ(output(), "");  // nothing yet: what the program prints first stays readable
  EXPECT_FALSE(raw_mode());

  // The high half of 0x1F is background 1, blue, and the low half is foreground 15, bright white,
  // which are 44 and 97 in the terminal's numbering.
  screen_.textattr(0x1F);
  screen_.cputs("hello");
  // 0xD9 is the lower right corner of a box in the PC's character set, U+2518 in Unicode.
  // Coordinates count from 1, so 80,25 is the very last cell of the screen.
  Cell corner{0xD9, 0x07};
  screen_.puttext(80, 25, 80, 25, &corner);
  screen_.present();
  std::string out = output();
  EXPECT_TRUE(t->active());
  EXPECT_TRUE(raw_mode());
  EXPECT_TRUE(contains(out, "\x1b[?1049h")) << "the alternate screen";
  EXPECT_TRUE(contains(out, "hello"));
  EXPECT_TRUE(contains(out, "\xE2\x94\x98")) << "the corner in UTF-8";
  EXPECT_TRUE(contains(out, "\x1b[97;44m") || contains(out, "44m")) << "white on blue";
}

TEST_F(TerminalTest, WritesOnlyWhatChanged) {
  ASSERT_TRUE(start());
  screen_.cputs("hello world");
  screen_.present();
  // The result is dropped on purpose: reading it empties the pseudo-terminal, so the next call
  // sees only what the second present() writes.
  output();

  screen_.present();
  EXPECT_EQ(output(), "") << "nothing changed, nothing written";

  screen_.gotoxy(40, 10);
  screen_.putch('Z');
  screen_.present();
  std::string out = output();
  EXPECT_TRUE(contains(out, "Z"));
  EXPECT_FALSE(contains(out, "hello"));
  EXPECT_LT(out.size(), std::size_t{Console::columns}) << "less than a row";
}

TEST_F(TerminalTest, KeysBecomeThePcsKeysAndHostKeysAreTaken) {
  ASSERT_TRUE(start());
  int host_keys = 0;
  // A filter that returns true keeps the key from the program. The count goes up only for F12, and
  // as it is then above zero the whole expression is true.
  m_.add_key_filter([&](Key k) { return k == extended_key(scan::f12) && ++host_keys; });
  screen_.present();
  output();

  // Fourteen inputs give ten keys. F12 (24~) goes to the filter, and the unknown 99~, the up arrow
  // with Ctrl (1;5A) and Esc followed by x give nothing, not even their single letters. Both 0x7F
  // and 0x08 are backspace, and the two bytes of é become the one PC character 0x82.
  type(
      "\x1b[A"
      "x"
      "\x7f"
      "\x08"
      "\r"
      "\x03"
      "\x1b[24~"
      "\x1b[99~"
      "\x1b[1;5A"
      "\x1b[21~"
      "\x1bOH"
      "\x1b[2~"
      "\xC3\xA9"
      "\x1bx");
  std::vector<Key> got = keys_within(100'000);
  EXPECT_EQ(got,
            (std::vector<Key>{extended_key(scan::up), char_key('x'), char_key(ascii::backspace),
                              char_key(ascii::backspace), char_key(ascii::enter), char_key(3), extended_key(scan::f10),
                              extended_key(scan::home), extended_key(scan::ins), char_key(0x82)}));
  EXPECT_EQ(host_keys, 1);

  // A lone Esc is a key once no sequence follows it: well within a tenth of a second.
  type("\x1b");
  // Taken from the machine's clock. The wait lasts at least 100,000 microseconds, and the limit of
  // 200,000 below leaves room for the last idle() to run past its end.
  Micros typed = m_.now();
  got = keys_within(100'000);
  EXPECT_EQ(got, (std::vector<Key>{char_key(ascii::esc)}));
  EXPECT_LT(m_.now() - typed, 200'000u);
}

TEST_F(TerminalTest, TheTerminalsOwnInterruptKeyIsCtrlCToo) {
  termios modes{};
  ASSERT_EQ(tcgetattr(slave_, &modes), 0);
  // Set before the start, so that the backend finds it among the terminal's modes. ^X and ^C must
  // then both arrive as Ctrl-C, and the x after them shows that input goes on.
  modes.c_cc[VINTR] = 0x18;  // stty intr ^X
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &modes), 0);
  ASSERT_TRUE(start());
  screen_.present();
  output();
  type(
      "\x18"
      "\x03"
      "x");
  EXPECT_EQ(keys_within(100'000), (std::vector<Key>{char_key(ascii::ctrl_c), char_key(ascii::ctrl_c), char_key('x')}));
}

TEST_F(TerminalTest, ASmallTerminalIsToldSoAndTheScreenComesBackWhenItGrows) {
  ASSERT_TRUE(start());
  screen_.cputs("hello");
  screen_.present();
  output();

  resize(60, 20);
  m_.step();  // drawn at once, also while the program waits for a key
  std::string out = output();
  EXPECT_TRUE(contains(out, "This terminal is 60 x 20;")) << out;
  EXPECT_TRUE(contains(out, "at least 80 x 25")) << out;
  EXPECT_FALSE(contains(out, "hello"));

  // Nothing is drawn between the two sizes, so the text that returns must come from what the
  // Console still holds.
  resize(100, 30);
  m_.step();
  out = output();
  EXPECT_TRUE(contains(out, "hello"));
  EXPECT_FALSE(contains(out, "This terminal"));
}

// Does nothing; only its address counts, to tell whether the handler was left in place. It has C
// linkage, as handlers given to sigaction commonly have.
extern "C" void someone_elses_resize(int) {}

// When the last console goes, the resize handler before it comes back, unless
// someone has set their own since.
TEST_F(TerminalTest, TheResizeHandlerIsPutBackOnlyWhereItIsStillOurs) {
  struct sigaction kept {};
  sigaction(SIGWINCH, nullptr, &kept);
  for (bool taken_over : {false, true}) {
    {
      // A machine of its own, as the fixture's lives until after the test body. The block's end
      // destroys this one, and only then is the handler looked at.
      Machine m(std::make_unique<ManualClock>());
      MachineScope scope(m);
      Console screen;
      std::string error;
      ASSERT_NE(TerminalConsole::start_on(m, screen, slave_, slave_, error), nullptr) << error;
      if (taken_over) {
        struct sigaction sa {};
        sa.sa_handler = someone_elses_resize;
        sigemptyset(&sa.sa_mask);
        sigaction(SIGWINCH, &sa, nullptr);
      }
    }
    struct sigaction now {};
    sigaction(SIGWINCH, nullptr, &now);
    EXPECT_EQ(now.sa_handler, taken_over ? someone_elses_resize : kept.sa_handler) << taken_over;
  }
  // The second round leaves the foreign handler in place, so the first one is put back for the
  // tests that follow.
  sigaction(SIGWINCH, &kept, nullptr);
}

TEST_F(TerminalTest, OneRowShortTheNamedFrameRowIsLeftOut) {
  resize(80, 24);
  ASSERT_TRUE(start());
  screen_.cputs("top row");
  screen_.gotoxy(1, 24);
  screen_.cputs("frame only");
  screen_.gotoxy(1, 25);
  screen_.cputs("bottom row");
  screen_.present();
  std::string out = output();
  EXPECT_TRUE(contains(out, "at least 80 x 25")) << "no row named: the screen does not fit";
  EXPECT_FALSE(contains(out, "top row"));

  // Names the one row that may be dropped: 25 rows less this one make 24, which is just what the
  // terminal has. The notice goes and the rows above and below are shown.
  screen_.set_frame_row(24);
  screen_.present();
  out = output();
  EXPECT_TRUE(contains(out, "top row")) << out;
  EXPECT_TRUE(contains(out, "bottom row")) << out;
  EXPECT_FALSE(contains(out, "frame only")) << out;
  EXPECT_FALSE(contains(out, "This terminal")) << out;

  screen_.gotoxy(1, 24);
  screen_.cputs("still frame");
  screen_.present();
  EXPECT_FALSE(contains(output(), "still frame")) << "nothing of the row left out is ever written";
}

TEST_F(TerminalTest, ASmallTerminalStillShowsTheAnswerRowsAndTheWayOut) {
  ASSERT_TRUE(start());
  // With a frame row named, 24 rows are enough, which is why the notice below asks for 80 x 24 and
  // not 80 x 25. Rows 19 and 20 lie beyond a terminal of 12 rows, so they must be shown at another
  // height.
  screen_.set_frame_row(24);
  screen_.set_answer_rows(19, 20);
  screen_.cputs("the form");
  screen_.gotoxy(4, 19);
  screen_.cputs("Exit program (y/n)? ");
  screen_.gotoxy(4, 20);
  screen_.cputs("a second line");
  // The question starts in column 4 and is 20 characters long with its last blank, so column 24 is
  // where the answer is typed.
  screen_.gotoxy(24, 19);
  screen_.present();
  output();

  resize(60, 12);
  m_.step();
  std::string out = output();
  EXPECT_TRUE(contains(out, "This terminal is 60 x 12;")) << out;
  EXPECT_TRUE(contains(out, "at least 80 x 24,")) << out;
  EXPECT_TRUE(contains(out, "or press Ctrl-C to leave.")) << out;
  EXPECT_TRUE(contains(out, "Exit program (y/n)?")) << out;
  EXPECT_TRUE(contains(out, "a second line")) << out;
  EXPECT_FALSE(contains(out, "the form")) << out;
  EXPECT_FALSE(contains(out, "\x1b[?25l")) << "the cursor shows where the answer goes";

  screen_.gotoxy(24, 19);
  screen_.putch('y');
  screen_.present();
  EXPECT_TRUE(contains(output(), "y")) << "a typed answer is seen";
}

TEST_F(TerminalTest, InsertOverwriteAndHiddenCursorsDiffer) {
  ASSERT_TRUE(start());
  screen_.present();
  output();
  struct Case {
    CursorType shape;
    std::string_view sequence;
  };
  // The numbers 1 and 3 before " q" ask for a blinking block and a blinking underline; 0x20 in the
  // start line is the PC's way to switch the cursor off. Each shape differs from the one before
  // it, so each present() has a change to write.
  const Case cases[] = {
      {{7, 7}, "\x1b[1 q"},      // overwrite: the block
      {{6, 7}, "\x1b[3 q"},      // insert: the underline
      {{0x20, 0}, "\x1b[?25l"},  // hidden
  };
  for (const Case& c : cases) {
    screen_.set_cursor_type(c.shape);
    screen_.present();
    EXPECT_TRUE(contains(output(), c.sequence)) << int{c.shape.start};
  }
}

TEST_F(TerminalTest, RestoreGivesTheTerminalBackAndTheNextShowTakesItAgain) {
  TerminalConsole* t = start();
  ASSERT_TRUE(t);
  screen_.cputs("hello");
  // Gives the terminal a cursor shape that is not its own, so that there is something to undo when
  // it is handed back.
  screen_.set_cursor_type(CursorType{7, 7});
  screen_.present();
  output();
  ASSERT_TRUE(raw_mode());

  console_suspend();  // as before a DOS command
  std::string out = output();
  EXPECT_FALSE(t->active());
  EXPECT_FALSE(raw_mode());
  EXPECT_TRUE(contains(out, "\x1b[?1049l")) << "the normal screen";
  // Looks for the clearing only after the switch to the normal screen; done earlier, it would wipe
  // the alternate screen and leave the old text under the command's output.
  EXPECT_NE(out.find("\x1b[H\x1b[2J", out.find("\x1b[?1049l")), std::string::npos)
      << "and it is cleared for the command";
  EXPECT_TRUE(contains(out, "\x1b[2 q") || contains(out, "\x1b[0 q")) << "the terminal's own cursor";
  t->restore();
  EXPECT_EQ(output(), "") << "a second restore does nothing";

  // The newline is needed: line editing is on again, and the terminal hands over a line only once
  // it is complete. The read below then finds it still there, which shows that the backend took
  // none of it.
  type("typed meanwhile\n");  // the shell's input, not the program's keys
  EXPECT_TRUE(keys_within(10'000).empty());
  char buf[64];
  EXPECT_GT(read(slave_, buf, sizeof buf), 0);

  // The screen has not changed since the last present(), which would normally write nothing. After
  // a restore the terminal's contents are unknown, so all of it has to be sent again.
  screen_.present();
  out = output();
  EXPECT_TRUE(t->active());
  EXPECT_TRUE(raw_mode());
  EXPECT_TRUE(contains(out, "\x1b[?1049h"));
  EXPECT_TRUE(contains(out, "hello")) << "drawn whole again";

  output();
  screen_.clrscr();  // as a program clears its screen at its end
  // No present() follows. The exit hooks must draw this themselves, and do so before they leave
  // the alternate screen.
  screen_.cputs("last words");
  m_.run_exit_hooks();  // how a program's end gives it back
  EXPECT_FALSE(t->active());
  EXPECT_FALSE(raw_mode());
  out = output();
  EXPECT_LT(out.find("last words"), out.find("\x1b[?1049l"))
      << "a terminal without an alternate screen keeps the program's last screen, not one before it";
}

TEST_F(TerminalTest, AClickStaysSilentAToneRingsTheBell) {
  ASSERT_TRUE(start());
  screen_.present();
  output();
  ASSERT_TRUE(m_.speaker);
  // The short sound must write no bell, while the longer one below must.
  m_.speaker(3000, 2);
  EXPECT_FALSE(contains(output(), "\a"));
  m_.speaker(440, 500);
  EXPECT_TRUE(contains(output(), "\a"));
}

[[noreturn]] void throw_lost() { throw std::runtime_error("lost"); }

// A program on the terminal of its standard streams, ended in the ways that
// unwind nothing: the terminal must come back all the same.
TEST(TerminalEnd, TheTerminalComesBackHoweverTheProgramEnds) {
  enum class End { exit_call, uncaught_exception, abort_signal, segmentation_fault };
  for (End end : {End::exit_call, End::uncaught_exception, End::abort_signal, End::segmentation_fault}) {
    int master = -1;
    winsize ws{};
    ws.ws_row = 25;
    ws.ws_col = 80;
    // The child gets the slave end as its standard streams and its controlling terminal, so the
    // start() that takes no descriptors finds a terminal there.
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      // The child never returns into the test runner; what it throws meets a noexcept
      // wall, as an exception out of main would.
      setenv("TERM", "xterm-256color", 1);
      setenv("LC_ALL", "C.UTF-8", 1);
      Machine m(std::make_unique<RealClock>());
      MachineScope scope(m);
      Console screen;
      std::string error;
      // _exit skips the exit handlers and stream buffers that the child copied from the test
      // runner, which must not run a second time.
      if (!TerminalConsole::start(m, screen, error)) _exit(100);
      screen.cputs("running");
      screen.present();
      switch (end) {
        // exit runs the exit handlers but destroys no local objects, so m, scope and screen are
        // never taken down here.
        case End::exit_call: std::exit(3);
        // An exception that reaches noexcept calls std::terminate, so the catch that the test
        // framework has around a test never sees it.
        case End::uncaught_exception: [&]() noexcept { throw_lost(); }(); break;
        case End::abort_signal: std::abort();
        case End::segmentation_fault: std::raise(SIGSEGV);
      }
      _exit(101);
    }
    std::string out;
    // Reads before waiting for the child, which could otherwise block on a full pseudo-terminal
    // and never end. When the child's end closes, Linux makes the read fail, and that ends the
    // loop; the five seconds are for a child that hangs.
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) break;
      char buf[4096];
      ssize_t n = read(master, buf, sizeof buf);
      if (n <= 0) break;  // the program has gone
      out.append(buf, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    termios t{};
    // Asked at the master, because the child that had the slave end is gone; both ends share one
    // set of modes. This has to come before the close.
    ASSERT_EQ(tcgetattr(master, &t), 0);
    close(master);
    // The last switch to the normal screen is the one that counts, and it must come after the text
    // was shown.
    std::size_t shown = out.find("running"), left = out.rfind("\x1b[?1049l");
    EXPECT_NE(shown, std::string::npos) << static_cast<int>(end);
    EXPECT_NE(left, std::string::npos) << static_cast<int>(end) << ": the normal screen again";
    EXPECT_GT(left, shown);
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO), static_cast<tcflag_t>(ICANON | ECHO)) << static_cast<int>(end);
  }
}

}  // namespace
}  // namespace platform
