#pragma once
// The line check of the reading pass: a character-level syntax check of each
// line as it is read. A bad line ends the program with its message on the
// error stream and status 1, so nothing reaches the keyboard from a bad file.
// Beyond the syntax, the check refuses what the bank record cannot hold
// (beats, measure advances, the number of items), counting the items as the
// conversion will read them.

#include <cstddef>
#include <optional>
#include <string_view>

namespace chord {

// A file begins: no header line seen, no items counted.
void reset_chord_check();

// Checks one line as read (line end removed) under the number the messages
// give it. Returns only when the line is good or a comment line.
void check_chord_line(std::string_view line, int number);

// The file has ended. One that had no header line is refused as a blank
// header line would be.
void check_chord_end();

// The position of the first bad item in the text, or none.
std::optional<std::size_t> check_chord_items(std::string_view text);

// The header's orchestra letters: each one of orch_letters, none twice.
bool header_letters_valid(std::string_view letters);

}  // namespace chord
