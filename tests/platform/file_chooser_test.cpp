/*
 * Runs the file chooser with scripted keys on a manual clock, then checks the path it returns and
 * what it drew. A test creates files in a scratch directory, queues its keys and calls
 * choose_file_window, which reads them through the machine in scope and draws on that machine's
 * console. The keys must be queued before the call, as it does not return until a choice or a
 * cancel. The window is gone by then, so tests of its look use copies of the screen taken while it
 * waited.
 */
#include "platform/file_chooser.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/machine.h"
#include "tests/support/script_keys.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Some results differ from a plain glob: "*.*" matches a name without a dot, and "bank.*" matches
// "bank" alone. The dot still counts in "*.kez", which does not match "kez".
TEST(Wildcard, DosPatternsWithoutRegardToCase) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // clang-format off
  const Case cases[] = {
      {"*.KEZ", "mybank.kez", true},  {"*.kez", "MYBANK.KEZ", true}, {"*.kez", "bank.kezz", false},
      {"*.kez", "kez", false},        {"*.kez", "my.bank.kez", true}, {"?.kez", "a.kez", true},
      {"?.kez", "ab.kez", false},     {"b*k.*", "Bank.chd", true},   {"*.*", "README", true},
      {"bank.*", "bank", true},       {"bank.*", "banks", false},     {"*", "anything", true},
      {"a*b*c", "aXbYc", true},       {"a*b*c", "aXbY", false},       {"default.kez", "DEFAULT.KEZ", true},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// A scratch directory made current for the test; the one before comes back after.
class ChooserTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = fs::current_path();
    // A short fixed place rather than TMPDIR: the window's title shows the path.
    std::string templ = "/tmp/kez_chooser_XXXXXX";
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    // The chooser's results are compared with this path as text, so it must be in resolved form
    // even if /tmp is a symbolic link.
    dir_ = fs::canonical(templ).string();
    fs::current_path(dir_);
    // A chooser left waiting for a key that was never queued fails after a minute of machine time,
    // which costs no real minute on the manual clock.
    m_.set_time_limit(60'000'000);
    m_.console = &screen_;
  }
  void TearDown() override {
    // The directory must be left before it is removed.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }
  void touch(const std::string& name) { std::ofstream(fs::path(dir_) / name) << "x"; }
  void mkdir(const std::string& name) { fs::create_directories(fs::path(dir_) / name); }
  // Keys a tenth of a second apart from the machine's present time on.
  void keys(const std::vector<Key>& ks) {
    // Counting from the present time lets one test call this several times: the clock has moved on
    // with the earlier keys, and the new ones still lie ahead.
    Micros t = m_.now();
    for (Key k : ks) keys_.press(t += 100'000, k);
  }
  static Key down() { return extended_key(scan::down); }
  static Key up() { return extended_key(scan::up); }
  static Key enter() { return char_key(ascii::enter); }
  static Key esc() { return char_key(ascii::esc); }

  fs::path previous_;
  std::string dir_;
  // The order of these members matters. scope_ and keys_ are initialised from m_, so it has to be
  // declared before them, and it is then destroyed after them.
  Machine m_{std::make_unique<ManualClock>()};
  MachineScope scope_{m_};
  Console screen_;
  // The machine owns the keyboard. This reference stays good for as long as m_ lives.
  ScriptKeys& keys_ = m_.install(std::make_unique<ScriptKeys>(m_));
  ChooserStyle style_;  // the editor's window: (30, 3)-(65, 22)
};

// Snapshots of the screen each time the chooser waits for a key.
struct Snapshots : ConsoleBackend {
  // Whole copies of the screen, since the chooser goes on drawing and puts the old contents back
  // at the end.
  std::vector<Console> shown;
  void show(const Console& s) override { shown.push_back(s); }
};

// The column counts from 1 as on the screen, the string from 0.
std::string text_at(const Console& c, int column, int row, int width) {
  return std::string(c.row_text(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(width)));
}

TEST_F(ChooserTest, ListsMatchingFilesAndSubdirectoriesInByteOrder) {
  // "c.txt" fails the pattern and the hidden file is left out although it matches. Directories are
  // listed whatever the pattern. In byte order capitals come before small letters, so "Zed.Kez"
  // stands before "b.kez".
  for (const char* f : {"b.kez", "A.KEZ", "Zed.Kez", "c.txt", ".hidden.kez"}) touch(f);
  mkdir("sub");
  mkdir("Voices.old");
  mkfifo((fs::path(dir_) / "pipe.kez").c_str(), 0600);  // no regular file: not offered
  auto entries = list_directory(dir_, "*.KEZ");
  ASSERT_TRUE(entries);
  // clang-format off
  EXPECT_EQ(*entries, (std::vector<ChooserEntry>{{"..", true},
                                                 {"A.KEZ", false},
                                                 {"Voices.old", true},
                                                 {"Zed.Kez", false},
                                                 {"b.kez", false},
                                                 // clang-format on
                                                 {"sub", true}}));
  // A directory that cannot be listed gives no list at all, which differs from an empty one. The
  // root has no parent, so ".." is not offered there.
  EXPECT_FALSE(list_directory(dir_ + "/missing", "*"));
  auto root = list_directory("/", "*.kez");
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->empty() || root->front().name != "..");
}

TEST_F(ChooserTest, TheWindowItsBorderTitleBarAndEntries) {
  for (const char* f : {"mybank.kez", "other.KEZ", "notes.txt"}) touch(f);
  mkdir("sub");
  Snapshots snaps;
  screen_.set_backend(&snaps);
  keys({esc()});
  EXPECT_EQ(choose_file_window(style_, "*.KEZ"), "");
  ASSERT_FALSE(snaps.shown.empty());
  const Console& c = snaps.shown.front();

  EXPECT_EQ(c.cell(30, 3), (Cell{0xDA, 0x07}));
  EXPECT_EQ(c.cell(65, 3), (Cell{0xBF, 0x07}));
  EXPECT_EQ(c.cell(30, 22), (Cell{0xC0, 0x07}));
  EXPECT_EQ(c.cell(65, 22), (Cell{0xD9, 0x07}));
  EXPECT_EQ(c.cell(30, 12), (Cell{0xB3, 0x07}));
  EXPECT_EQ(c.cell(40, 22), (Cell{0xC4, 0x07}));
  EXPECT_EQ(c.cell(29, 3).ch, ' ');  // nothing outside the window
  EXPECT_EQ(c.cell(66, 22).ch, ' ');

  std::string title = " " + dir_ + "/*.KEZ ";
  ASSERT_LE(title.size(), 34u);
  // The title is centred in the 34 columns between the corners. With a 23-character directory it
  // is 31 long with its blanks, and (34 - 31) / 2 = 1 puts it at column 32.
  int title_at = 31 + static_cast<int>((34 - title.size()) / 2);
  EXPECT_EQ(text_at(c, title_at, 3, static_cast<int>(title.size())), title);

  EXPECT_EQ(text_at(c, 31, 4, 34), " ../" + std::string(30, ' '));
  // The bar covers the full inner width, columns 31 to 64, not just the name.
  EXPECT_EQ(c.cell(31, 4).attr, 0x70);
  EXPECT_EQ(c.cell(64, 4).attr, 0x70);
  EXPECT_EQ(text_at(c, 31, 5, 12), " mybank.kez ");
  EXPECT_EQ(c.cell(31, 5).attr, 0x07);
  EXPECT_EQ(text_at(c, 31, 6, 11), " other.KEZ ");
  EXPECT_EQ(text_at(c, 31, 7, 6), " sub/ ");
  EXPECT_EQ(text_at(c, 31, 8, 34), std::string(34, ' '));
  EXPECT_TRUE(c.cursor_type().hidden());
}

TEST_F(ChooserTest, EnterGivesTheFullPathAndEverythingIsAsBefore) {
  touch("mybank.kez");
  screen_.textattr(0x1E);
  screen_.clrscr();
  screen_.cputs("the form");
  screen_.gotoxy(11, 19);
  screen_.set_cursor_type(CursorType{7, 7});
  // A full copy, taken after the colours, text, cursor position and cursor shape are set to
  // unusual values, so that anything not restored will show.
  Console before = screen_;

  keys({down(), enter()});
  EXPECT_EQ(choose_file_window(style_, "*.KEZ"), dir_ + "/mybank.kez");
  // Keys left over would mean that the chooser returned before Enter.
  EXPECT_TRUE(keys_.done());
  for (int r = 1; r <= Console::rows; ++r)
    for (int col = 1; col <= Console::columns; ++col) ASSERT_EQ(screen_.cell(col, r), before.cell(col, r));
  EXPECT_EQ(screen_.wherex(), 11);
  EXPECT_EQ(screen_.wherey(), 19);
  EXPECT_EQ(screen_.cursor_type(), (CursorType{7, 7}));
  EXPECT_EQ(fs::current_path().string(), dir_);
}

TEST_F(ChooserTest, ASubdirectoryIsListedInTurnAndDotDotGoesBack) {
  touch("top.kez");
  mkdir("sub/deeper");
  std::ofstream(fs::path(dir_) / "sub" / "Inner.KEZ") << "x";
  // "..", "sub/", "top.kez": into sub; there "..", "Inner.KEZ", "deeper/".
  keys({down(), enter(), down(), enter()});
  EXPECT_EQ(choose_file_window(style_, "*.kez"), dir_ + "/sub/Inner.KEZ");

  // Into sub and back: the bar stands on "sub/", so Down and Enter take top.kez.
  keys({down(), enter(), enter(), down(), enter()});
  EXPECT_EQ(choose_file_window(style_, "*.kez"), dir_ + "/top.kez");

  // Cancelled from inside a subdirectory: nothing, and the directory is the same.
  keys({down(), enter(), esc()});
  EXPECT_EQ(choose_file_window(style_, "*.kez"), "");
  EXPECT_EQ(fs::current_path().string(), dir_);
  keys({down(), char_key(ascii::ctrl_c)});  // a break cancels as Esc does
  EXPECT_EQ(choose_file_window(style_, "*.kez"), "");
}

TEST_F(ChooserTest, APatternMayNameItsDirectoryInAnyCase) {
  mkdir("Voices");
  std::ofstream(fs::path(dir_) / "Voices" / "piano.kez") << "x";
  // The list holds ".." and "piano.kez", so one Down reaches the file. The path returned has the
  // directory's real spelling, not the pattern's.
  keys({down(), enter()});
  EXPECT_EQ(choose_file_window(style_, "VOICES\\*.KEZ"), dir_ + "/Voices/piano.kez");
}

TEST_F(ChooserTest, NothingToChooseGivesNothingAtOnce) {
  touch("readme.txt");
  Snapshots snaps;
  screen_.set_backend(&snaps);
  screen_.cputs("untouched");
  // No keys are queued, so a chooser that opened its window would run into the time limit. The
  // parent directory alone does not count as something to choose.
  EXPECT_EQ(choose_file_window(style_, "*.kez"), "");
  EXPECT_TRUE(snaps.shown.empty());
  EXPECT_EQ(screen_.row_text(1).substr(0, 9), "untouched");

  ChooserStyle off_screen = style_;
  off_screen.right = 81;
  // Now there is a file to offer, so the empty result can come only from the window reaching
  // column 81.
  touch("bank.kez");
  EXPECT_EQ(choose_file_window(off_screen, "*.kez"), "");
}

TEST_F(ChooserTest, ALongListMovesByLinesPagesAndEnds) {
  for (int i = 0; i < 40; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d.kez", i);
    touch(name);
  }
  // Entry 0 is "..", entry n is f(n-1); the window shows 18 entries.
  const Key pg_down = extended_key(scan::page_down), pg_up = extended_key(scan::page_up);
  const Key home = extended_key(scan::home), end = extended_key(scan::end);
  using Moves = std::vector<Key>;
  struct Case {
    Moves moves;
    const char* chosen;
  };
  // The bar starts on entry 0 and a page is 18 entries. Two pages down and one up give 36 - 1 =
  // 35, which is f34. A third page would reach 54 and stops at 40, which is f39. From the end, a
  // page up gives 40 - 18 = 22, which is f21.
  const std::vector<Case> cases{
      {Moves{pg_down}, "f17.kez"},
      {Moves{pg_down, pg_down, up()}, "f34.kez"},
      {Moves{pg_down, pg_down, pg_down}, "f39.kez"},  // stops at the last
      {Moves{end, up()}, "f38.kez"},
      {Moves{end, pg_up}, "f21.kez"},
      {Moves{end, home, down()}, "f00.kez"},
      {Moves{up(), down(), down()}, "f01.kez"},  // stops at the first
  };
  for (const Case& c : cases) {
    std::vector<Key> ks = c.moves;
    ks.push_back(enter());
    keys(ks);
    EXPECT_EQ(choose_file_window(style_, "*.kez"), dir_ + "/" + c.chosen);
  }

  // The list scrolls with the bar: after End the last entry stands on the last row, under the bar.
  Snapshots snaps;
  screen_.set_backend(&snaps);
  keys({end, esc()});
  choose_file_window(style_, "*.kez");
  const Console& c = snaps.shown.back();
  EXPECT_EQ(text_at(c, 31, 21, 9), " f39.kez ");
  EXPECT_EQ(c.cell(31, 21).attr, 0x70);
  // The last 18 of the 41 entries are 23 to 40, so the top row shows f22.
  EXPECT_EQ(text_at(c, 31, 4, 9), " f22.kez ");
}

TEST_F(ChooserTest, LongNamesAndTitlesAreCutAtTheWindowsEdge) {
  std::string name = std::string(40, 'n') + ".kez";
  touch(name);
  Snapshots snaps;
  screen_.set_backend(&snaps);
  keys({down(), enter()});
  // The cut is only in the display. The path returned has the full name.
  EXPECT_EQ(choose_file_window(style_, "*.kez"), dir_ + "/" + name);
  const Console& c = snaps.shown.front();
  // One blank, 31 letters and the mark for a cut name fill columns 31 to 63. Column 64 stays blank
  // before the border.
  EXPECT_EQ(text_at(c, 31, 5, 33), " " + std::string(31, 'n') + "\xAF");
  EXPECT_EQ(c.cell(64, 5), (Cell{' ', 0x07}));
  EXPECT_EQ(c.cell(65, 5).ch, 0xB3);  // the border stays

  // A deep directory: the title keeps its end, the pattern, and the corners stay.
  std::string deep = "a-rather-long-directory/and-another-long-one";
  mkdir(deep);
  std::ofstream(fs::path(dir_) / deep / "x.kez") << "x";
  // Without this, front() below would still be a screen from the first window.
  snaps.shown.clear();
  keys({esc()});
  EXPECT_EQ(choose_file_window(style_, deep + "/*.kez"), "");
  const Console& t = snaps.shown.front();
  std::string full = dir_ + "/" + deep + "/*.kez";
  const std::size_t kept = 34 - 2 - 3;  // inside the corners, less the blanks and "..."
  // The test says something only if the path is too long for the 29 columns left. The blank, the
  // dots, 29 characters and the closing blank then make up exactly 34.
  ASSERT_GT(full.size(), kept);
  EXPECT_EQ(text_at(t, 30, 3, 36), "\xDA ..." + full.substr(full.size() - kept) + " \xBF");
}

}  // namespace
}  // namespace platform
