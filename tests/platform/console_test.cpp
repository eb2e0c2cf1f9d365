/*
 * Writes text and rectangles to a Console and reads the cells, rows and cursor back, with columns
 * and rows counted from 1. The first tests use a Console of their own. The last two go through the
 * Machine in scope, where console() finds the screen and the key calls find the scripted keyboard.
 * A backend set on the Console is shown the screen during key calls, which is how the tests see
 * what stood there at that moment.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/machine.h"
#include "tests/support/script_keys.h"

namespace platform {
namespace {

TEST(Console, TextGoesOnInTheNextRowAndTakesTheCurrentAttribute) {
  Console c;
  c.textattr(0x1E);
  // Three characters fill columns 78 to 80 and the other two land in columns 1 and 2 of row 4,
  // leaving the cursor at column 3. The cell there keeps 0x07, since the attribute goes only to
  // cells that are written.
  c.gotoxy(78, 3);
  c.cputs("abcde");
  EXPECT_EQ(c.row_text(3).substr(77), "abc");
  EXPECT_EQ(c.row_text(4).substr(0, 3), "de ");
  EXPECT_EQ(c.cell(80, 3), (Cell{'c', 0x1E}));
  EXPECT_EQ(c.cell(2, 4), (Cell{'e', 0x1E}));
  EXPECT_EQ(c.cell(3, 4), (Cell{' ', 0x07}));
  EXPECT_EQ(c.wherex(), 3);
  EXPECT_EQ(c.wherey(), 4);
}

TEST(Console, WritingTheLastCellNeverScrolls) {
  Console c;
  c.cputs("top row");
  c.gotoxy(79, 25);
  c.textattr(0x0F);
  // The literal is in two pieces because a hex escape takes every hex digit that follows, and the
  // "d" of "dropped" is one. The first two characters fill columns 79 and 80, and the rest must
  // vanish.
  c.cputs(
      "\xC4\xD9"
      "dropped");
  EXPECT_EQ(c.row_text(1).substr(0, 7), "top row");
  EXPECT_EQ(c.cell(80, 25), (Cell{0xD9, 0x0F}));
  EXPECT_EQ(c.cell(79, 25).ch, 0xC4);
  // A scroll would have moved the last row up into row 24.
  EXPECT_EQ(c.row_text(24), std::string(80, ' '));
  EXPECT_EQ(c.wherex(), 80);
  EXPECT_EQ(c.wherey(), 25);
  // The cursor placed again writes again.
  c.gotoxy(1, 25);
  c.putch('x');
  EXPECT_EQ(c.cell(1, 25).ch, 'x');
}

TEST(Console, ControlCodesAreGlyphsNotMovements) {
  Console c;
  c.cputs("a\r\n\b\a");
  // All five codes take a cell each, so the cursor ends at column 6 of the same row.
  EXPECT_EQ(c.row_text(1).substr(0, 5), "a\r\n\b\a");
  EXPECT_EQ(c.wherex(), 6);
  EXPECT_EQ(c.wherey(), 1);
}

TEST(Console, PositionsOffTheScreenAreIgnored) {
  Console c;
  c.gotoxy(5, 6);
  for (auto [column, row] : std::vector<std::pair<int, int>>{{0, 1}, {81, 1}, {1, 0}, {1, 26}, {-3, -3}}) {
    c.gotoxy(column, row);
    EXPECT_EQ(c.wherex(), 5);
    EXPECT_EQ(c.wherey(), 6);
  }
}

TEST(Console, ClearScreenBlanksInTheCurrentAttribute) {
  Console c;
  c.cputs("something");
  c.textattr(0x17);
  c.gotoxy(40, 12);
  c.clrscr();
  for (int r = 1; r <= Console::rows; ++r)
    for (int col = 1; col <= Console::columns; ++col) ASSERT_EQ(c.cell(col, r), (Cell{' ', 0x17}));
  EXPECT_EQ(c.wherex(), 1);
  EXPECT_EQ(c.wherey(), 1);
}

TEST(Console, RectanglesOfCellsGoStraightIntoTheScreen) {
  Console c;
  c.gotoxy(10, 10);
  std::vector<Cell> in{{'a', 0x70}, {'b', 0x70}, {'c', 0x1F}, {'d', 0x1F}, {'e', 0x07}, {'f', 0x07}};
  // Both corners belong to the rectangle, and the cells run row by row: two columns by three rows
  // use all six, with in[3] at column 80 of row 24.
  ASSERT_TRUE(c.puttext(79, 23, 80, 25, in.data()));
  EXPECT_EQ(c.cell(79, 23), in[0]);
  EXPECT_EQ(c.cell(80, 24), in[3]);
  EXPECT_EQ(c.cell(80, 25), in[5]);
  EXPECT_EQ(c.wherex(), 10);
  std::vector<Cell> out(6);
  ASSERT_TRUE(c.gettext(79, 23, 80, 25, out.data()));
  EXPECT_EQ(out, in);

  Console before = c;
  // One rectangle each for left, right and bottom off the screen, and one with left beyond right.
  // They must be refused whole, with no part of them drawn.
  for (auto [l, t, r, b] :
       std::vector<std::array<int, 4>>{{0, 1, 2, 2}, {79, 24, 81, 25}, {5, 5, 4, 5}, {1, 25, 1, 26}}) {
    EXPECT_FALSE(c.puttext(l, t, r, b, in.data()));
    EXPECT_FALSE(c.gettext(l, t, r, b, out.data()));
  }
  for (int r = 1; r <= Console::rows; ++r) EXPECT_EQ(c.row_text(r), before.row_text(r));
}

// Records what the screen looked like each time it was shown.
struct RecordingBackend : ConsoleBackend {
  // Copies of the text, because the screen is written again between one show and the next.
  std::vector<std::string> shown_rows;
  void show(const Console& s) override { shown_rows.emplace_back(s.row_text(1)); }
};

TEST(Console, KeyWaitsShowTheScreenAndReadTheMachinesKeyboard) {
  Machine m(std::make_unique<ManualClock>());
  MachineScope scope(m);
  // If a key never arrived, the wait would end in an exception instead of hanging.
  m.set_time_limit(1'000'000);
  Console c;
  RecordingBackend backend;
  c.set_backend(&backend);
  m.console = &c;
  auto& keys = m.install(std::make_unique<ScriptKeys>(m));
  keys.press(5'000, extended_key(scan::down));
  keys.press(6'000, char_key('q'));

  console().cputs("first");
  // No key is due before 5000 microseconds, yet even this poll must show the screen once.
  EXPECT_FALSE(console_key_waiting());
  ASSERT_EQ(backend.shown_rows.size(), 1u);
  EXPECT_EQ(backend.shown_rows[0].substr(0, 5), "first");

  console().gotoxy(1, 1);
  console().cputs("again");
  // An extended key is read in two steps, first 0 and then its scan code.
  EXPECT_EQ(console_read_key(), 0);
  EXPECT_EQ(backend.shown_rows.back().substr(0, 5), "again");
  EXPECT_EQ(console_read_key(), scan::down);
  EXPECT_EQ(console_read_key(), 'q');
  EXPECT_GE(m.now(), 6'000u);
}

TEST(Console, TheMachineWithoutAScreenSaysSo) {
  Machine m(std::make_unique<ManualClock>());
  MachineScope scope(m);
  EXPECT_THROW(console(), std::logic_error);
}

}  // namespace
}  // namespace platform
