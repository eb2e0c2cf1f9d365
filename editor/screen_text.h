#pragma once
// Writing a text into a fixed area of the form: the area is blanked, and a text
// longer than the area loses its middle to "...", so that its start and its end
// (a file's extension, a "(Press a key)") stay readable and nothing reaches past
// the area's last cell.

#include <string_view>

namespace editor {

enum class Case { as_given, upper };

// Upper case as DOS makes it: the letters a to z only.
constexpr char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The number of cells `text` takes in an area of `cells` cells.
int fitted_length(std::string_view text, int cells);
// Writes `text` from (column, row) in the current attribute, at most `cells` cells.
void put_fitted(int column, int row, std::string_view text, int cells, Case c = Case::as_given);
// Writes `cells` blanks from (column, row) in the current attribute.
void put_blanks(int column, int row, int cells);

}  // namespace editor
