#pragma once
// The reading pass over a chord file: every line is read once, in order, and
// checked as it is read; the lines that are not comments are kept, from their
// first character that is not a space up to their first ";".

#include <array>
#include <cstddef>
#include <string>

#include "chord/chord_tables.h"

namespace chord {

struct ChordLines {
  std::array<std::string, max_lines> text;  // the header first; a blank line is kept as ""
  std::size_t count = 0;
};

extern ChordLines chord_lines;

// 0 when the whole file was read, non-zero when it could not be opened or
// read. A bad line, a line longer than max_line_chars or more than max_lines
// kept lines end the program with a message and status 1.
int read_chord_file(const char* name, ChordLines& lines);

}  // namespace chord
