#pragma once
// The file pick-list window of the text-window kit: a bordered window with a
// title, the files that match a wildcard pattern and the subdirectories, a
// selection bar moved with the arrows and page keys, Enter to choose (a
// subdirectory is listed in turn), Esc to cancel. It runs its own key loop on
// the machine's console and keyboard, puts back the cells it covered, and never
// changes the current directory.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class BorderType : std::uint8_t { single_line = 0, double_line = 1 };

struct ChooserStyle {
  // The window with its border, as screen positions counted from 1.
  int left = 30;
  int top = 3;
  int right = 65;
  int bottom = 22;
  BorderType border = BorderType::single_line;
  std::uint8_t border_attr = 0x07;
  std::uint8_t window_attr = 0x07;
  std::uint8_t bar_attr = 0x70;
  bool title = true;
};

// Subdirectories are shown with this mark after their name, and the title and
// the chosen path use it between directories: the host's separator.
constexpr char directory_mark = '/';

// A DOS wildcard ("*" any run of characters, "?" any one), without regard to
// case. A pattern ending in ".*" also takes a name that has no dot, as DOS does.
bool wildcard_match(std::string_view pattern, std::string_view name);

struct ChooserEntry {
  std::string name;  // as the host spells it
  bool directory = false;
  friend bool operator==(const ChooserEntry&, const ChooserEntry&) = default;
};

// What the window lists for `directory`: ".." (but at the root), every
// subdirectory and every regular file whose name matches, in byte order of the
// names. Names that start with a dot are the host's hidden ones and not listed.
// nullopt when the directory cannot be read.
std::optional<std::vector<ChooserEntry>> list_directory(const std::string& directory, std::string_view pattern);

// Runs the window on the current directory (or on the directory part of the
// pattern, when it has one). Gives the full path of the chosen file, or "" when
// it is cancelled, when nothing matches and there is no subdirectory to go to,
// when a directory cannot be read, or when the window does not fit the screen.
std::string choose_file_window(const ChooserStyle& style, std::string_view pattern);

}  // namespace platform
