#pragma once
// The line check of the reading pass: a character-level syntax check of each
// line as it is read. A bad line ends the program with its message on the
// error stream and status 1, so nothing reaches the keyboard from a bad file.
// Beyond the syntax, the check refuses what the bank record cannot hold
// (beats, measure advances, the number of items), counting the items as the
// conversion will read them.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace chord {

// A file begins: no header line seen, no items counted. Its name is said in
// the second line of a message.
void reset_chord_check(std::string_view file_name = "");

// Checks one line as read (line end removed) under the number the messages
// give it; `file_line` is its line as a text editor counts them, comments
// included, said with the reason on a second line. Returns only when the line
// is good or a comment line.
void check_chord_line(std::string_view line, int number, int file_line);

// The file has ended after `file_lines` lines. One that had no header line is
// refused as a blank header line would be.
void check_chord_end(int file_lines);

// The first bad item in the text: its position and why, in words.
struct ItemFault {
  std::size_t at;
  std::string why;
};
std::optional<ItemFault> find_item_fault(std::string_view text);
// The position of the first bad item in the text, or none.
std::optional<std::size_t> check_chord_items(std::string_view text);

// The header's orchestra letters: each one of orch_letters, none twice.
bool header_letters_valid(std::string_view letters);

}  // namespace chord
