#include "host/terminal/terminal_look.h"

#include <array>
#include <string_view>

namespace platform {

namespace {
// --- colours

// The PC's colour numbers 0..7 (black, blue, green, cyan, red, magenta, brown,
// light grey) as the terminal's; +8 is the bright half on both.
constexpr std::array<short, 8> terminal_of_pc{terminal_colour::black,  terminal_colour::blue, terminal_colour::green,
                                              terminal_colour::cyan,   terminal_colour::red,  terminal_colour::magenta,
                                              terminal_colour::yellow, terminal_colour::white};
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

short terminal_colour_of(int pc) {
  return static_cast<short>(terminal_of_pc[static_cast<std::size_t>(pc & pc_colour)] +
                            ((pc & pc_bright) ? basic_colours : 0));
}

// Pairs are numbered 1 + background * colours + foreground, so that no cell
// depends on the terminal's own colours (pair 0). A terminal with just enough
// pairs for every combination (8 colours, 64 pairs) keeps pair 0 for light grey
// on black, and black on black takes that pair's number.
constexpr short grey_on_black = terminal_colour::white;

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
constexpr std::uint8_t first_printable = ' ';
constexpr std::uint8_t delete_char = 0x7F;
}  // namespace

TerminalLook terminal_look(std::uint8_t attr, int colors, int pairs) {
  int foreground = attr & nibble;
  int background = (attr >> background_shift) & nibble;
  switch (palette(colors, pairs)) {
    case full_colours:
      return {pair_number(terminal_colour_of(foreground), terminal_colour_of(background), full_colours, pairs), false,
              false};
    case basic_colours:
      return {pair_number(terminal_colour_of(foreground & pc_colour), terminal_colour_of(background & pc_colour),
                          basic_colours, pairs),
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
  if (n == 0) return {terminal_colour::white, terminal_colour::black};
  short raw = pair_zero_used(n, pairs) ? swap_default(pair) : static_cast<short>(pair - 1);
  return {static_cast<short>(raw % n), static_cast<short>(raw / n)};
}

int terminal_pairs_used(int colors, int pairs) {
  int n = palette(colors, pairs);
  return n == 0 ? 0 : n * n + (pair_zero_used(n, pairs) ? 0 : 1);
}

NarrowGlyph narrow_glyph(std::uint8_t ch) {
  if (ch >= first_printable && ch < delete_char) return {static_cast<char>(ch)};
  if (ch >= first_box && ch < first_box + box_lines.size()) return {box_lines[ch - first_box], true};
  for (const AltGlyph& g : alt_glyphs)
    if (g.ch == ch) return {g.acs, true};
  return {ch == 0 ? ' ' : '?'};
}

CursorStyle cursor_style(CursorType t) {
  if (t.hidden()) return CursorStyle::hidden;
  return t == CursorType{} ? CursorStyle::underline : CursorStyle::block;
}

}  // namespace platform
