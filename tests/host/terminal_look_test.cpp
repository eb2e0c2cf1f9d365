/*
 * Follows a PC text attribute through terminal_look to a colour pair with bold, reverse and
 * underline flags, then back through terminal_pair_colours to the two colours a user would see.
 * Both calls must get the same colour and pair counts, since the numbering depends on them. The
 * later tests cover glyphs without Unicode, the cursor, the bell, fitting the screen into a
 * terminal one row short, and redrawing by difference, where ShownScreen remembers what it last
 * wrote.
 */
#include "host/terminal/terminal_look.h"

#include <gtest/gtest.h>

#include <array>

#include "host/terminal/screen_fit.h"

namespace platform {
namespace {

// The terminal's colour numbers, independent of the code under test: black, red, green,
// yellow, blue, magenta, cyan, white.
constexpr short black = 0, red = 1, green = 2, yellow = 3, blue = 4, magenta = 5, cyan = 6, white = 7;
// The PC's colours 0..7 in that numbering.
constexpr std::array<short, 8> pc{black, blue, green, cyan, red, magenta, yellow, white};

struct Terminal {
  int colors, pairs;
};
// The 16 and 8 colour terminals have exactly one pair for each combination, 16 x 16 = 256 and 8 x
// 8 = 64, so none is spare; xterm_256 has plenty left over.
constexpr Terminal xterm_256{256, 65536}, xterm_16{16, 256}, screen_8{8, 64}, mono{0, 0};

TEST(TerminalLook, SixteenColoursShowEveryNibble) {
  for (int attr = 0; attr < 256; ++attr) {
    TerminalLook look = terminal_look(static_cast<std::uint8_t>(attr), xterm_16.colors, xterm_16.pairs);
    // Bit 0x08 brightens the foreground and 0x80 the background, each adding 8 to the terminal's
    // number. For 0x9E the foreground is pc[6] + 8 = 11 and the background pc[1] + 8 = 12.
    short fg = static_cast<short>(pc[attr & 7] + (attr & 0x08 ? 8 : 0));
    short bg = static_cast<short>(pc[(attr >> 4) & 7] + (attr & 0x80 ? 8 : 0));
    ASSERT_EQ(terminal_pair_colours(look.pair, xterm_16.colors, xterm_16.pairs), (PairColours{fg, bg})) << attr;
    ASSERT_FALSE(look.bold || look.reverse) << attr;
    ASSERT_LT(look.pair, terminal_pairs_used(xterm_16.colors, xterm_16.pairs));
  }
  // A 256-colour terminal shows the same colours.
  for (std::uint8_t attr : {0x07, 0x1F, 0x70, 0xCE})
    EXPECT_EQ(terminal_pair_colours(terminal_look(attr, xterm_256.colors, xterm_256.pairs).pair, xterm_256.colors,
                                    xterm_256.pairs),
              terminal_pair_colours(terminal_look(attr, 16, 256).pair, 16, 256));
}

TEST(TerminalLook, TheScreensUsualAttributes) {
  struct Case {
    std::uint8_t attr;
    Terminal term;
    PairColours colours;
    bool bold, reverse;
  };
  // clang-format off
  const Case cases[] = {
      {0x07, xterm_16, {white, black}, false, false},
      {0x0F, xterm_16, {white + 8, black}, false, false},
      {0x70, xterm_16, {black, white}, false, false},
      {0x1E, xterm_16, {yellow + 8, blue}, false, false},
      {0x4C, xterm_16, {red + 8, red}, false, false},
      {0x0F, screen_8, {white, black}, true, false},
      {0x9E, screen_8, {yellow, blue}, true, false},  // the bright background is lost
      {0x70, screen_8, {black, white}, false, false},
      {0x08, screen_8, {black, black}, true, false},
      {0x07, mono, {white, black}, false, false},
      {0x70, mono, {white, black}, false, true},
      {0x0F, mono, {white, black}, true, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    // With eight colours a bright foreground becomes its dark colour plus bold, so 0x0F is white
    // and bold, where sixteen colours give 15 and no bold. The mono cases all read back as white
    // on black, and the difference rests on the flags.
    TerminalLook look = terminal_look(c.attr, c.term.colors, c.term.pairs);
    EXPECT_EQ(terminal_pair_colours(look.pair, c.term.colors, c.term.pairs), c.colours) << int{c.attr};
    EXPECT_EQ(look.bold, c.bold) << int{c.attr};
    EXPECT_EQ(look.reverse, c.reverse) << int{c.attr};
  }
}

TEST(TerminalLook, WithoutColoursAttributesThatDifferInColourStillLookApart) {
  struct Case {
    std::uint8_t attr;
    bool bold, reverse, underline;
  };
  // Bold follows bit 0x08. Black on light grey or cyan gives reverse while a blue background gives
  // none, and a green or yellow foreground gives underline: 0x1E has the bit and yellow, so it is
  // both bold and underlined.
  const Case cases[] = {
      {0x07, false, false, false},  // the form's usual colour
      {0x0F, true, false, false},   // its fields'
      {0x70, false, true, false},   // the file chooser's bar: a light background
      {0x1F, true, false, false},   // white on blue
      {0x1E, true, false, true},    // yellow on blue
      {0x02, false, false, true},   // green
      {0x30, false, true, false},   // black on cyan
      {0x00, false, false, false},
  };
  for (const Case& c : cases) {
    TerminalLook look = terminal_look(c.attr, mono.colors, mono.pairs);
    EXPECT_EQ(look, (TerminalLook{0, c.bold, c.reverse, c.underline})) << int{c.attr};
  }
  // Forms and fields as kez.cfg sets them stay apart.
  const std::pair<std::uint8_t, std::uint8_t> colours[] = {{0x07, 0x0F}, {0x17, 0x1F}, {0x1F, 0x1E}, {0x70, 0x74}};
  // 0x70 and 0x74 share their background and neither has bit 0x08, so the foreground colour alone
  // has to set them apart.
  for (auto [form, fields] : colours)
    EXPECT_NE(terminal_look(form, mono.colors, mono.pairs), terminal_look(fields, mono.colors, mono.pairs))
        << int{form} << " and " << int{fields};
}

TEST(TerminalLook, PairsFitTheTerminalAndItsOwnColoursAreUsedOnlyWhereTheyAreShort) {
  for (Terminal t : {xterm_256, xterm_16, screen_8}) {
    int used = terminal_pairs_used(t.colors, t.pairs);
    ASSERT_LE(used, t.pairs);
    for (int attr = 0; attr < 256; ++attr) {
      TerminalLook look = terminal_look(static_cast<std::uint8_t>(attr), t.colors, t.pairs);
      ASSERT_LT(look.pair, used) << attr;
      // In curses pair 0 is the terminal's own default colours, so an attribute avoids it as long
      // as a pair is spare.
      if (t.pairs > used) {
        ASSERT_NE(look.pair, 0) << attr;
      }
    }
  }
  // With pairs for just the combinations, pair 0 is light grey on black.
  EXPECT_EQ(terminal_look(0x07, screen_8.colors, screen_8.pairs).pair, 0);
  EXPECT_EQ(terminal_look(0x07, xterm_16.colors, xterm_16.pairs).pair, 0);
}

TEST(TerminalLook, WithoutUnicodeLinesComeFromTheAlternateSetAndTheRestIsAQuestionMark) {
  struct Case {
    std::uint8_t ch;
    NarrowGlyph glyph;
  };
  // The alternate set's letters as curses names them: j, k, l, m the corners,
  // n the cross, q and x the lines, a the shade, 0 the block, f the degree.
  const Case cases[] = {
      {'A', {'A'}},        {'~', {'~'}},        {0x00, {' '}},       {0x7F, {'?'}},       {0x80, {'?'}},
      {0x01, {'?'}},       {0xDC, {'?'}},       {0xB3, {'x', true}}, {0xBA, {'x', true}}, {0xC4, {'q', true}},
      {0xCD, {'q', true}}, {0xDA, {'l', true}}, {0xC9, {'l', true}}, {0xBF, {'k', true}}, {0xC0, {'m', true}},
      {0xD9, {'j', true}}, {0xBC, {'j', true}}, {0xC5, {'n', true}}, {0xB0, {'a', true}}, {0xB2, {'a', true}},
      {0xDB, {'0', true}}, {0xF8, {'f', true}}, {0xE3, {'{', true}},
  };
  // The flag marks a letter of the alternate set, so 'q' with it is a line and not the letter.
  // Single and double lines share a glyph, as 0xC4 and 0xCD do, and 0xE3, the pi, becomes '{'.
  for (const Case& c : cases) EXPECT_EQ(narrow_glyph(c.ch), c.glyph) << int{c.ch};
}

TEST(TerminalLook, CursorShapesAreToldApart) {
  EXPECT_EQ(cursor_style(CursorType{6, 7}), CursorStyle::underline);  // insert
  EXPECT_EQ(cursor_style(CursorType{7, 7}), CursorStyle::block);      // overwrite
  EXPECT_EQ(cursor_style(CursorType{0x20, 0}), CursorStyle::hidden);
  // Bit 0x20 hides the cursor even when the rest, 6 and 7, would make an underline.
  EXPECT_EQ(cursor_style(CursorType{0x26, 7}), CursorStyle::hidden);
}

TEST(TerminalLook, AClickIsNoBell) {
  EXPECT_FALSE(tone_rings_bell(3000, 2));
  EXPECT_FALSE(tone_rings_bell(0, 1000));
  EXPECT_TRUE(tone_rings_bell(440, 500));
}

TEST(ScreenFit, OneRowShortLeavesOutTheNamedFrameRowElseTheNoteIsShown) {
  struct Case {
    int columns, rows, frame_row;
    ScreenFit fit;
  };
  // The fit holds whether the screen can be shown and which row is left out, 0 for none. With 25
  // rows nothing is left out even when a row is named; 24 rows need a named row; 23 rows or 79
  // columns are too few.
  const Case cases[] = {
      {80, 25, 24, {true, 0}}, {132, 50, 0, {true, 0}},  {80, 24, 24, {true, 24}}, {100, 24, 1, {true, 1}},
      {80, 24, 0, {false, 0}}, {79, 25, 24, {false, 0}}, {80, 23, 24, {false, 0}}, {79, 24, 24, {false, 0}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(screen_fit(c.columns, c.rows, c.frame_row), c.fit) << c.columns << " x " << c.rows << ", " << c.frame_row;
}

TEST(ScreenFit, RowsBelowTheOneLeftOutMoveUpAndTheCursorStaysOnTheTerminal) {
  for (int row = 1; row <= Console::rows; ++row) {
    EXPECT_EQ(terminal_row(row, 0), row);
    EXPECT_EQ(cursor_terminal_row(row, 0), row);
  }
  EXPECT_EQ(terminal_row(23, 24), 23);
  // 0 means the row is not shown. The cursor on such a row keeps its number, which is where the
  // next row now stands; only row 25 has none below it and is held at 24.
  EXPECT_EQ(terminal_row(24, 24), 0);
  EXPECT_EQ(terminal_row(25, 24), 24);
  EXPECT_EQ(cursor_terminal_row(24, 24), 24) << "where the row below it is shown";
  EXPECT_EQ(terminal_row(1, 1), 0);
  EXPECT_EQ(terminal_row(2, 1), 1);
  EXPECT_EQ(cursor_terminal_row(1, 1), 1);
  EXPECT_EQ(terminal_row(25, 25), 0);
  EXPECT_EQ(cursor_terminal_row(25, 25), 24) << "never below the terminal's last row";
}

TEST(ShownScreen, OnlyChangedCellsAreWritten) {
  Console c;
  ShownScreen shown;
  std::vector<std::pair<int, int>> written;
  auto put = [&](int column, int row, Cell) { written.emplace_back(column, row); };

  EXPECT_EQ(shown.update(c, put), Console::columns * Console::rows);
  written.clear();
  EXPECT_EQ(shown.update(c, put), 0);

  c.gotoxy(80, 25);
  c.putch(0xD9);
  c.gotoxy(3, 1);
  c.putch(' ');  // unchanged: a blank in 0x07 already
  c.textattr(0x70);
  c.gotoxy(4, 1);
  c.putch(' ');  // only the attribute changes
  EXPECT_EQ(shown.update(c, put), 2);
  // The list runs from the top row down, though the corner was written first. {80, 25} also shows
  // that filling the last cell did not scroll the screen.
  EXPECT_EQ(written, (std::vector<std::pair<int, int>>{{4, 1}, {80, 25}}));

  // After forget nothing counts as shown, so the unchanged screen is written in full again.
  shown.forget();
  EXPECT_EQ(shown.update(c, put), Console::columns * Console::rows);
}

}  // namespace
}  // namespace platform
