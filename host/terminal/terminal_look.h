#pragma once
// How the PC's screen looks on a terminal: its attributes as colours, pairs
// and video attributes, its glyphs where the host's character set has no
// Unicode, the cursor's shape and the speaker's tones. Plain mappings, with no
// curses and no terminal, so that they are tested apart from the backend.

#include <cstdint>

#include "platform/console.h"

namespace platform {

// The terminal's colour numbers (the ANSI order curses uses too); +8 is the
// bright half.
namespace terminal_colour {
constexpr short black = 0, red = 1, green = 2, yellow = 3, blue = 4, magenta = 5, cyan = 6, white = 7;
}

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

// The colours (terminal_colour numbers) of a pair that terminal_look() uses.
// The terminal's own colours (pair 0) are used only where its pairs are too few
// for every combination otherwise; pair 0 then stands for light grey on black.
struct PairColours {
  short foreground;
  short background;
  friend bool operator==(PairColours, PairColours) = default;
};
PairColours terminal_pair_colours(short pair, int colors, int pairs);
int terminal_pairs_used(int colors, int pairs);  // how many pairs terminal_look() uses

// A glyph where the host's character set is not Unicode: printable ASCII as
// itself, the lines and blocks from the terminal's alternate character set
// (`alternate`: `ch` names its glyph, as curses' ACS names do), a blank for 0
// and "?" for what neither has.
struct NarrowGlyph {
  char ch;
  bool alternate = false;
  friend bool operator==(NarrowGlyph, NarrowGlyph) = default;
};
NarrowGlyph narrow_glyph(std::uint8_t ch);

// Terminals show a cursor style, not scan lines: the PC's normal cursor (the
// insert shape) is the underline, any other visible shape (overwrite's) the
// block, which terminals use for overwriting.
enum class CursorStyle { hidden, underline, block };
CursorStyle cursor_style(CursorType t);

// A terminal has no PC speaker, only a bell that rings for a long while. A
// short click (a key's acknowledgement) stays silent; a real tone rings it.
constexpr unsigned shortest_bell_ms = 100;
constexpr bool tone_rings_bell(unsigned hz, unsigned ms) { return hz > 0 && ms >= shortest_bell_ms; }

}  // namespace platform
