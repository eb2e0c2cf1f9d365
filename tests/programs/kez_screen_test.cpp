// kez on a terminal as users have them: the built program in tmux, typed at
// and read back from the screen.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "librarian/voice_source.h"
#include "tests/programs/host_process.h"
#include "tests/programs/tmux_session.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::joined;
using test_support::shell_quoted;
using test_support::TmuxSession;
using Rows = std::vector<std::string>;

constexpr int seconds = 1000;
constexpr int patience = 20 * seconds;  // a loaded machine may be slow; a working program is not

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

class KezScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::make_scratch_dir();
    test_support::write_file(dir + "/demo.kez", test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
  }
  void TearDown() override {
    session.reset();
    test_support::remove_dir(dir);
  }
  // kez started from a shell that has written a line of its own before;
  // `assignments` ("NAME=value ...") are made by the shell, after tmux's own.
  void start(int columns, int rows, const std::string& args, const std::string& assignments = "") {
    std::vector<std::string> env;
    for (const char* e : {"LC_ALL=C.UTF-8", "KEZ_AUDIO=none", "COMSPEC=/bin/sh"}) env.emplace_back(e);
    env.push_back("KEZ_MIDI=virtual:" + dir + "/keyboard.syx");
    env.push_back("XDG_STATE_HOME=" + dir + "/state");
    env.push_back("XDG_CONFIG_HOME=" + dir + "/config");  // no kez.cfg of the user who runs the tests
    session = std::make_unique<TmuxSession>(columns, rows, dir, env,
                                            "printf 'earlier output\\n'; exec env " + assignments +
                                                " timeout --foreground 600 " + shell_quoted(KEZ_PATH) + " " + args);
    ASSERT_TRUE(session->started()) << "tmux could not start a session";
  }
  Rows shown() const { return session->screen(); }
  bool wait_for(std::string_view text) const { return session->wait_for(text, patience); }

  std::string dir;
  std::unique_ptr<TmuxSession> session;
};

// The command runs on a cleared screen: what the shell showed before the editor
// started is not under it.
TEST_F(KezScreen, TheDosCommandRunsOnAClearedScreen) {
  start(80, 25, "demo.kez");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  session->type("90");
  ASSERT_TRUE(wait_for("DOS>"));
  session->type("echo said by the command");
  session->press("Enter");
  ASSERT_TRUE(wait_for("Press Enter to continue")) << joined(shown());
  const std::string during = joined(shown());
  EXPECT_FALSE(contains(during, "earlier output")) << during;
  EXPECT_TRUE(contains(during, "said by the command")) << during;
  session->press("Enter");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  EXPECT_TRUE(contains(shown()[0], "╒═══")) << "the form is back whole";
  session->type("99y");
  session->press("Enter");
  EXPECT_EQ(session->wait_for_exit(patience), 0) << joined(shown());
}

// The whole form at 80 x 25, and at 80 x 24 without the rule above its bottom
// edge: every other row, the message rows and the cursor in their places.
class KezOnTerminal : public KezScreen, public ::testing::WithParamInterface<int> {
 protected:
  int rows() const { return GetParam(); }
  // The terminal row (from 1) on which a row of the form stands.
  int shown_row(int form_row) const { return rows() == 24 && form_row == 25 ? 24 : form_row; }
  std::string row(int form_row) const { return shown()[static_cast<std::size_t>(shown_row(form_row) - 1)]; }
  bool wait_on_row(int form_row, std::string_view text) const {
    const int r = shown_row(form_row);
    return session->wait_until(
        [&](const Rows& s) {
          return static_cast<int>(s.size()) >= r && contains(s[static_cast<std::size_t>(r - 1)], text);
        },
        patience);
  }
  void expect_frame() const {
    const Rows s = shown();
    ASSERT_EQ(static_cast<int>(s.size()), rows());
    EXPECT_TRUE(contains(row(1), "╒═══")) << joined(s);
    EXPECT_TRUE(contains(row(23), "(81) Load from Synth   (83) Patch Name")) << joined(s);
    EXPECT_TRUE(contains(row(25), "└────── Tonvex ───")) << joined(s);
    EXPECT_TRUE(contains(row(25), "───┘")) << joined(s);
    if (rows() == 25) {
      EXPECT_TRUE(contains(row(24), "├───")) << joined(s);
    }
    EXPECT_FALSE(contains(joined(s), "This terminal is")) << joined(s);
  }
};

TEST_P(KezOnTerminal, AWholeEditASaveAndReadPatch) {
  start(80, rows(), "demo.kez");
  ASSERT_TRUE(wait_on_row(19, "Enter:")) << joined(shown());
  expect_frame();
  EXPECT_TRUE(contains(row(2), "Electric Piano"));
  EXPECT_EQ(session->cursor(), std::make_pair(11, 19)) << "behind the prompt";

  session->type("13");
  ASSERT_TRUE(wait_on_row(19, "Enter a value between 0..99")) << joined(shown());
  EXPECT_EQ(session->cursor(), std::make_pair(21, 9)) << "at field 13's value";
  session->type("50");
  ASSERT_TRUE(wait_on_row(19, "Enter:")) << joined(shown());
  EXPECT_TRUE(contains(row(9), "(13) 50")) << joined(shown());

  session->type("82");
  ASSERT_TRUE(wait_on_row(19, "Filename (Press Enter for \"DEMO.KEZ\"):")) << joined(shown());
  session->press("Enter");
  ASSERT_TRUE(wait_on_row(19, "File already exists--overwrite(y/n)?")) << joined(shown());
  session->type("y");
  session->press("Enter");
  ASSERT_TRUE(wait_on_row(19, "Banks saved in file DEMO.KEZ (Hit a key)")) << joined(shown());
  expect_frame();
  session->press("Enter");
  ASSERT_TRUE(wait_on_row(19, "Enter:"));
  const std::vector<std::uint8_t> saved = test_support::read_file(dir + "/demo.kez");
  ASSERT_EQ(saved.size(), 493u);
  EXPECT_EQ(saved[10] << 4 | saved[11], 99 - 50) << "field 13 as it was typed";

  session->type("84");
  ASSERT_TRUE(wait_on_row(19, "Enter filename :"));
  session->type("demo");
  session->press("Enter");
  ASSERT_TRUE(wait_on_row(20, "3) Organ")) << joined(shown());
  EXPECT_TRUE(contains(row(20), "5) Bass"));
  EXPECT_TRUE(contains(row(19), "1) Electric Piano")) << joined(shown());
  EXPECT_TRUE(contains(row(19), "Patch Number? :"));
  expect_frame();
  session->type("3");
  session->press("Enter");
  ASSERT_TRUE(wait_on_row(19, "Enter:"));
  EXPECT_TRUE(contains(row(2), "Organ")) << joined(shown());
  EXPECT_FALSE(contains(row(20), "Bass")) << "the second line is blank again";

  session->type("99");
  ASSERT_TRUE(wait_on_row(19, "Exit program (y/n)?"));
  session->type("y");
  session->press("Enter");
  EXPECT_EQ(session->wait_for_exit(patience), 0) << joined(shown());
}

// Read Patch in the program as built: freedoom's 175 instruments listed a
// screen at a time above the row a short terminal leaves out, and the 130th
// taken at its third digit, converted, into the keyboard.
TEST_P(KezOnTerminal, ReadPatchListsAWadAndTakesAThreeDigitNumber) {
  ASSERT_TRUE(std::filesystem::exists(KEZ_FREEDOOM_WAD))
      << KEZ_FREEDOOM_WAD << " is missing: scripts/install-deps fetches it";
  std::filesystem::create_symlink(KEZ_FREEDOOM_WAD, dir + "/freedoom2.wad");
  start(80, rows(), "demo.kez");
  ASSERT_TRUE(wait_on_row(19, "Enter:")) << joined(shown());
  session->type("84");
  ASSERT_TRUE(wait_on_row(19, "Enter filename :"));
  session->type("freedoom2.wad");
  session->press("Enter");
  ASSERT_TRUE(wait_on_row(23, "Patches 1-66 of 175: any key for more, Esc to choose")) << joined(shown());
  EXPECT_TRUE(contains(row(1), "  1) Acoustic Grand Pia")) << joined(shown());
  session->press("Space");
  ASSERT_TRUE(wait_on_row(23, "Patches 67-132 of 175")) << joined(shown());
  EXPECT_TRUE(contains(row(1), " 67) Tenor Sax")) << joined(shown());
  session->press("Escape");
  ASSERT_TRUE(wait_on_row(19, "Patch Number (1-175)? :")) << joined(shown());
  expect_frame();
  session->type("130");
  ASSERT_TRUE(wait_on_row(19, "Enter:")) << joined(shown());
  EXPECT_TRUE(contains(row(2), "Bass Drum 1")) << joined(shown());
  session->type("99");
  ASSERT_TRUE(wait_on_row(19, "Exit program (y/n)?"));
  session->type("y");
  session->press("Enter");
  ASSERT_EQ(session->wait_for_exit(patience), 0) << joined(shown());

  librarian::VoiceSource wad;
  std::string error;
  ASSERT_TRUE(librarian::read_voice_source(test_support::read_file(KEZ_FREEDOOM_WAD), "freedoom2.wad", wad, error));
  const std::vector<std::uint8_t> memory = test_support::read_file(dir + "/keyboard.syx");
  ASSERT_GE(memory.size(), 72u);
  for (int k = 1; k <= 25; ++k)
    EXPECT_EQ(memory[4 + 2 * k] << 4 | memory[5 + 2 * k], wad.voices[129].data[static_cast<std::size_t>(k)]) << k;
}

// A message can come before the form is drawn (the start file is missing): a
// terminal one row short shows it too.
TEST_P(KezOnTerminal, AMessageBeforeTheFormIsShown) {
  start(80, rows(), "missing.kez");
  ASSERT_TRUE(wait_on_row(19, "File not found (hit a key)")) << joined(shown());
  EXPECT_TRUE(wait_on_row(20, "missing.kez: No such file or directory")) << joined(shown());
  session->type("q");
  ASSERT_TRUE(wait_on_row(1, "╒═══")) << joined(shown());
  ASSERT_TRUE(wait_on_row(19, "Load data from (f)ile or (s)ynth?")) << joined(shown());  // asked again
  session->press("Enter");                                                               // no name: the file "default"
  ASSERT_TRUE(wait_on_row(20, "default.kez: No such file or directory")) << joined(shown());
  session->press("Enter");  // nor is default.kez there
  ASSERT_TRUE(wait_on_row(19, "No valid data could be loaded. Press ENTER to exit.")) << joined(shown());
  expect_frame();
  session->press("Enter");
  EXPECT_EQ(session->wait_for_exit(patience), 1) << joined(shown());
}

// Ctrl-C asks as EXIT does, with a word about the unsaved edit; on a terminal
// too small for the form the question still shows, under the note that tells
// how to leave.
TEST_F(KezScreen, CtrlCAsksFirstAlsoOnATerminalTooSmall) {
  start(80, 24, "demo.kez");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  session->type("053");
  session->press("Enter");
  ASSERT_TRUE(wait_for("(05)  3")) << joined(shown());
  session->press("C-c");
  ASSERT_TRUE(wait_for("Exit program (y/n)?")) << joined(shown());
  EXPECT_TRUE(contains(shown()[19], "The banks have changes not yet saved; 82 saves them to a file."))
      << joined(shown());
  session->type("n");
  session->press("Enter");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  EXPECT_FALSE(contains(joined(shown()), "not yet saved"));

  session->resize(60, 12);
  ASSERT_TRUE(wait_for("or press Ctrl-C to leave.")) << joined(shown());
  EXPECT_TRUE(contains(joined(shown()), "This terminal is 60 x 12;"));
  EXPECT_TRUE(contains(joined(shown()), "please make it at least 80 x 24,"));
  session->press("C-c");
  ASSERT_TRUE(wait_for("Exit program (y/n)?")) << joined(shown());
  EXPECT_TRUE(contains(joined(shown()), "The banks have changes not yet")) << joined(shown());
  session->type("y");
  session->press("Enter");
  EXPECT_EQ(session->wait_for_exit(patience), 0) << joined(shown());
}

// At a terminal with its output going to a file (or a pipe), the editor would
// draw where nobody sees: it says it needs a terminal and ends; /t, which draws
// nothing, runs.
TEST_F(KezScreen, OutputThatIsNoTerminalIsRefusedButTransmitOnlyRuns) {
  start(80, 25, "demo.kez > out.txt");
  EXPECT_EQ(session->wait_for_exit(patience), 1) << joined(shown());
  EXPECT_TRUE(contains(joined(shown()), "kez: the standard output is not a terminal")) << joined(shown());
  EXPECT_EQ(test_support::read_file(dir + "/out.txt").size(), 0u);
  start(80, 25, "/t demo.kez > out.txt");
  EXPECT_EQ(session->wait_for_exit(patience), 0) << joined(shown());
}

// The virtual keyboard's panel on the second message row as its keys work it:
// F10's piano and F9's silenced audition show at once and go when they end, and
// a question ends the piano first so that it can be answered.
TEST_F(KezScreen, ThePanelsPianoAndAuditionShowOnTheSecondMessageRow) {
  start(80, 25, "demo.kez");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  auto second_row_holds = [this](std::string_view text, bool held) {
    return session->wait_until([&](const Rows& r) { return r.size() > 19 && contains(r[19], text) == held; }, patience);
  };
  session->press("F10");
  ASSERT_TRUE(second_row_holds("Piano on: the keys play notes (F10 ends it)", true)) << joined(shown());
  session->press("F9");
  ASSERT_TRUE(second_row_holds("Audition off (F9 turns it on)", true)) << joined(shown());
  session->press("C-c");
  ASSERT_TRUE(wait_for("Exit program (y/n)?")) << joined(shown());
  ASSERT_TRUE(second_row_holds("Piano on", false)) << joined(shown());
  EXPECT_TRUE(contains(shown()[19], "Audition off")) << joined(shown());
  session->type("n");  // a note while the piano played; an answer now
  session->press("Enter");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  EXPECT_FALSE(contains(shown()[19], "Piano on")) << "the screen put back says the piano has ended";
  EXPECT_TRUE(contains(shown()[19], "Audition off")) << joined(shown());
  session->press("F9");
  ASSERT_TRUE(second_row_holds("Audition off", false)) << joined(shown());
  session->type("99y");
  session->press("Enter");
  EXPECT_EQ(session->wait_for_exit(patience), 0) << joined(shown());
}

// Sound that cannot be made is said on the second row as soon as the keyboard
// first tries (the audition after an edit), with what to set.
TEST_F(KezScreen, NoSoundIsSaidOnTheSecondMessageRow) {
  start(80, 25, "demo.kez", "KEZ_AUDIO=wav:" + dir + "/no/such/folder/out.wav");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  session->type("053");
  session->press("Enter");
  ASSERT_TRUE(session->wait_until(
      [](const Rows& r) {
        // What to set, whole; the reason itself is said when kez ends, where it has room.
        return r.size() > 19 && contains(r[19], "no sound: see KEZ_AUDIO (why: at the end)");
      },
      patience))
      << joined(shown());
  session->type("99y");
  session->press("Enter");
  EXPECT_EQ(session->wait_for_exit(patience), 0) << joined(shown());
}

// A window dragged between 24 and 25 rows while a value is typed: each size
// shows the form as it should, with the cursor where the typing goes.
TEST_F(KezScreen, AResizeBetween24And25RowsKeepsEveryRowInItsPlace) {
  auto row_holds = [this](int row, std::string_view text) {
    return session->wait_until(
        [&](const Rows& s) {
          return static_cast<int>(s.size()) >= row && contains(s[static_cast<std::size_t>(row - 1)], text);
        },
        patience);
  };
  start(80, 24, "demo.kez");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  session->type("13");
  ASSERT_TRUE(wait_for("Enter a value between 0..99")) << joined(shown());
  session->type("5");
  session->resize(80, 25);
  ASSERT_TRUE(row_holds(25, "└────── Tonvex ───")) << joined(shown());
  EXPECT_TRUE(row_holds(24, "├───")) << joined(shown());
  EXPECT_TRUE(contains(shown()[18], "Enter a value between 0..99")) << joined(shown());
  EXPECT_EQ(session->cursor(), std::make_pair(22, 9)) << "behind the digit typed";
  session->resize(80, 24);
  ASSERT_TRUE(row_holds(24, "└────── Tonvex ───")) << joined(shown());
  EXPECT_TRUE(contains(shown()[22], "(81) Load from Synth")) << joined(shown());
  EXPECT_EQ(session->cursor(), std::make_pair(22, 9));
  session->press("Enter");
  ASSERT_TRUE(wait_for("(13)  5")) << joined(shown());
  session->type("99y");
  session->press("Enter");
  EXPECT_EQ(session->wait_for_exit(patience), 0) << joined(shown());
}

// A terminal that cannot place the cursor is told so before anything is drawn:
// the shell's screen stays as it was. What needs no screen still runs there.
TEST_F(KezScreen, ATerminalTypeThatCannotShowTheFormIsRefusedByName) {
  struct Case {
    std::string term;
    std::string args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {"dumb", "demo.kez", 1, "kez: TERM=dumb: this terminal cannot place the cursor"},
      {"no-such-terminal", "demo.kez", 1, "kez: TERM=no-such-terminal: this terminal type is not known to this host"},
      {"dumb", "--version", 0, std::string("kez ") + KEZ_VERSION},
      {"dumb", "/t demo.kez", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.term + " " + c.args);
    start(80, 25, c.args, "TERM=" + c.term);
    EXPECT_EQ(session->wait_for_exit(patience), c.status);
    std::string screen;  // the message as one line, however the terminal wrapped it
    for (const std::string& row : shown()) screen += row;
    EXPECT_TRUE(contains(screen, c.said)) << screen;
    EXPECT_EQ(contains(screen, "set TERM to the terminal's type"), c.status != 0) << screen;
    EXPECT_TRUE(contains(screen, "earlier output")) << screen;
    EXPECT_FALSE(contains(screen, "Tonvex")) << screen;
    session.reset();
  }
}

// NO_COLOR: the form in the terminal's own colours, its fields in bold.
TEST_F(KezScreen, NoColorDrawsTheFormWithAttributesOnly) {
  start(80, 25, "demo.kez", "NO_COLOR=1");
  ASSERT_TRUE(wait_for("Enter:")) << joined(shown());
  const std::string drawn = session->screen_with_attributes();
  const std::regex colour("\x1b\\[([0-9;]*;)?(3[0-8]|4[0-8]|9[0-7]|10[0-7])(;|m)");
  EXPECT_FALSE(std::regex_search(drawn, colour)) << drawn;
  const std::regex bold_value("\x1b\\[([0-9;]*;)?1(;[0-9;]*)?m 1 ");  // field 00's value, bank 1
  EXPECT_TRUE(std::regex_search(drawn, bold_value)) << drawn;
  session->type("99y");
  session->press("Enter");
  EXPECT_EQ(session->wait_for_exit(patience), 0) << joined(shown());
}

INSTANTIATE_TEST_SUITE_P(Rows, KezOnTerminal, ::testing::Values(24, 25),
                         [](const auto& info) { return "80x" + std::to_string(info.param); });

}  // namespace
