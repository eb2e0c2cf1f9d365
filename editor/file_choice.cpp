#include "editor/file_choice.h"

#include <string>

#include "editor/line_editor.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/file_chooser.h"

namespace editor {

std::array<char, chosen_file_chars + 1> chosen_file{};

namespace {
constexpr platform::ChooserStyle chooser_style{
    .left = 30,
    .top = 3,
    .right = 65,
    .bottom = 22,
    .border = platform::BorderType::single_line,
    .border_attr = 0x07,
    .window_attr = 0x07,
    .bar_attr = 0x70,
    .title = true,
};
}  // namespace

char* choose_file(std::string_view pattern) {
  platform::Console& screen = platform::console();
  const platform::CursorType shape = screen.cursor_type();
  set_cursor(CursorRequest::hidden);
  // The chooser gives a full path; below the current directory the shorter name
  // names the same file and fits where the editor keeps it.
  const std::string path = platform::dos_relative_name(platform::choose_file_window(chooser_style, pattern));
  chosen_file[0] = '\0';
  if (path.size() <= static_cast<std::size_t>(chosen_file_chars)) {
    path.copy(chosen_file.data(), path.size());
    chosen_file[path.size()] = '\0';
  }
  screen.set_cursor_type(shape);
  return chosen_file.data();
}

}  // namespace editor
