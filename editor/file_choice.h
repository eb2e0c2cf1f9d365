#pragma once
// The file chooser the editor opens when a file name is asked for and the
// answer is left empty.

#include <array>
#include <string_view>

namespace editor {

// The chosen file's full path. A host path is often longer than a DOS one, and a
// path cut short would name another file, so this holds any path the host has.
constexpr int chosen_file_chars = 4095;
extern std::array<char, chosen_file_chars + 1> chosen_file;

// Lists the files matching `pattern` and gives the full path of the one chosen,
// or an empty name when nothing was chosen.
char* choose_file(std::string_view pattern);

}  // namespace editor
