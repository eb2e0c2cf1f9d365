#include "editor/exit_question.h"

#include <algorithm>
#include <array>
#include <string>

#include "common/config.h"
#include "driver/mpu401_driver.h"
#include "editor/command_loop.h"
#include "editor/editor_data.h"
#include "editor/line_editor.h"
#include "editor/screen_messages.h"
#include "editor/voice_data.h"
#include "platform/console.h"
#include "platform/program.h"

namespace editor {

namespace {

constexpr std::string_view exit_question = "Exit program (y/n)? ";
constexpr int status_done = 0;
constexpr int status_no_voices = 1;  // as when nothing could be loaded at start-up

// Everything the question overwrites, to put back when the answer is no.
struct Kept {
  std::array<platform::Cell, platform::Console::columns * platform::Console::rows> cells{};
  int column = 1, row = 1;
  platform::CursorType cursor{};
  std::uint8_t attribute = 0;
  LineEdit edit;
  // The running edit's text: the question's answer may use the same buffer.
  std::array<char, std::tuple_size_v<decltype(answer_buffer)>> text{};
  std::size_t text_bytes = 0;
};

Kept keep_screen() {
  platform::Console& screen = platform::console();
  Kept k;
  screen.gettext(1, 1, platform::Console::columns, platform::Console::rows, k.cells.data());
  k.column = screen.wherex();
  k.row = screen.wherey();
  k.cursor = screen.cursor_type();
  k.attribute = screen.current_attribute();
  k.edit = line_edit;
  k.text_bytes = std::min(line_edit.text.size(), k.text.size());
  std::copy_n(line_edit.text.begin(), k.text_bytes, k.text.begin());
  return k;
}

void put_back(const Kept& k) {
  platform::Console& screen = platform::console();
  screen.puttext(1, 1, platform::Console::columns, platform::Console::rows, k.cells.data());
  line_edit = k.edit;
  std::copy_n(k.text.begin(), k.text_bytes, line_edit.text.begin());
  screen.textattr(k.attribute);
  screen.gotoxy(k.column, k.row);
  screen.set_cursor_type(k.cursor);
}

// The end EXIT leads to, from wherever the user stands: the card closed and the
// screen cleared in the colour the editor found.
[[noreturn]] void leave_editor() {
  mpu_close();
  clear_in_startup_colour();
  platform::exit_program(voice_data_present() ? status_done : status_no_voices);
}

bool asking = false;

// Set while the question is asked, also when a signal's end unwinds through it.
struct Asking {
  Asking() { asking = true; }
  ~Asking() { asking = false; }
  Asking(const Asking&) = delete;
  Asking& operator=(const Asking&) = delete;
};

}  // namespace

bool note_if_unsaved(Replaced what) {
  const bool unsaved = what == Replaced::all_banks ? banks_unsaved() : bank_unsaved(current_bank);
  if (unsaved) show_second_line(what == Replaced::all_banks ? unsaved_note::banks : unsaved_note::bank);
  return unsaved;
}

bool confirm_exit() {
  const bool noted = note_if_unsaved(Replaced::all_banks);
  const char answer = prompt(exit_question, false)[0];
  if (noted) show_second_line({});
  return answer == 'y' || answer == 'Y';
}

void ask_on_break() {
  if (asking) return;
  const Kept kept = keep_screen();
  const std::string panel_before(shown_panel_state());
  bool leave = false;
  {
    const Asking now;
    platform::console().textattr(static_cast<std::uint8_t>(config::field_colour));
    leave = confirm_exit();
  }
  if (leave) leave_editor();
  put_back(kept);
  // The question ended the piano: the row that showed it says so.
  if (shown_panel_state() != panel_before) show_panel_state_again();
}

}  // namespace editor
