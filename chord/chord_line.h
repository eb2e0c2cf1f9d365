#pragma once
// The two readings of a line of a chord file that the reading pass and the
// check share: what makes a comment line, and what of a line is kept.

#include <string_view>

#include "chord/chord_tables.h"

namespace chord {

constexpr char line_space = ' ';  // only the space: a tab is text

// Its first character that is not a space is ";".
constexpr bool is_comment_line(std::string_view line) {
  std::size_t first = line.find_first_not_of(line_space);
  return first != std::string_view::npos && line[first] == comment_mark;
}

// Where the kept text of a line begins: at its first character that is not a
// space (at its end when there is none).
constexpr std::size_t kept_start(std::string_view line) {
  std::size_t first = line.find_first_not_of(line_space);
  return first == std::string_view::npos ? line.size() : first;
}

// From the first character that is not a space to the first ";" (or the end).
constexpr std::string_view kept_text(std::string_view line) {
  std::string_view rest = line.substr(kept_start(line));
  return rest.substr(0, rest.find(comment_mark));
}

// The part of a header or chord line that is checked: up to the first ";".
constexpr std::string_view checked_text(std::string_view line) { return line.substr(0, line.find(comment_mark)); }

}  // namespace chord
