#include "editor/screen_messages.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "common/config.h"
#include "editor/key_input.h"
#include "editor/line_editor.h"
#include "editor/screen_text.h"
#include "platform/console.h"
#include "platform/pc.h"

namespace editor {

std::array<char, 81> answer_buffer{};

namespace {

// Shows the prompt; gives the cells it took and the room left for the answer.
struct PromptPlace {
  int shown;
  int room;
};

PromptPlace show_prompt(std::string_view text) {
  using namespace message_area;
  // A 70-character prompt would leave 2 cells, so it is shortened to 67 and the answer gets 5, in
  // columns 71 to 75.
  int shown = fitted_length(text, cells);
  int room = answer_end - shown;
  if (room < min_answer_room) {
    shown = answer_end - min_answer_room;
    room = min_answer_room;
  }
  put_blanks(column, row, cells);
  put_fitted(column, row, text, shown);
  return {shown, room};
}

// The panel's state as the second row shows it while no other text is there.
std::string panel_note;
bool second_row_taken = false;  // the editor's own message is on the second row

void put_second_line(std::string_view text) {
  using namespace message_area;
  platform::Console& screen = platform::console();
  if (text.empty()) screen.textattr(static_cast<std::uint8_t>(config::screen_colour));
  put_blanks(column, second_row, cells);
  screen.textattr(static_cast<std::uint8_t>(config::field_colour));
  put_fitted(column, second_row, text, cells);
}

char* run_prompt(std::string_view text, bool auto_accept, int accept_digits) {
  const PromptPlace place = show_prompt(text);
  answer_buffer[0] = '\0';
  edit_line(message_area::row, message_area::column + place.shown, answer_buffer, place.room, 0, auto_accept,
            accept_digits);
  return answer_buffer.data();
}

}  // namespace

void show_message(std::string_view text) {
  using namespace message_area;
  put_blanks(column, row, cells);
  put_fitted(column, row, text, cells);
}

void show_second_line(std::string_view text) {
  // A message of the editor's own stands until it is taken back; the panel's
  // state, changing meanwhile, shows then.
  second_row_taken = !text.empty();
  put_second_line(text.empty() ? panel_note : text);
}

void show_panel_state(std::string_view text) {
  if (text == panel_note) return;
  panel_note = text;
  if (!second_row_taken) show_panel_state_again();
}

std::string_view shown_panel_state() { return panel_note; }

void show_panel_state_again() {
  platform::Console& screen = platform::console();
  const int column = screen.wherex(), row = screen.wherey();
  const std::uint8_t attribute = screen.current_attribute();
  put_second_line(panel_note);
  screen.textattr(attribute);
  screen.gotoxy(column, row);
}

void forget_panel_state() {
  panel_note.clear();
  second_row_taken = false;
}

char* prompt(std::string_view text, bool auto_accept, int accept_digits) {
  platform::release_panel_keys();
  return run_prompt(text, auto_accept, accept_digits);
}

char* prompt_command(std::string_view text) { return run_prompt(text, true, two_digits); }

void pause_for_key(std::string_view text) {
  platform::release_panel_keys();
  // No answer is typed: the text may take the whole row.
  show_message(text);
  platform::console().gotoxy(
      message_area::column + std::min(fitted_length(text, message_area::cells), message_area::cells - 1),
      message_area::row);
  // A panel button ends the pause as a key does; its number goes nowhere.
  answer_buffer[0] = '\0';
  line_edit = LineEdit{.text = answer_buffer, .room = 0};
  bool extended = false;
  (void)read_key(extended);
}

char* prompt_preset(std::string_view text, std::span<char> buffer) {
  platform::release_panel_keys();
  const PromptPlace place = show_prompt(text);
  const int length = static_cast<int>(strnlen(buffer.data(), buffer.size()));
  edit_line(message_area::row, message_area::column + place.shown, buffer, place.room, length, false);
  return buffer.data();
}

std::uint8_t current_attribute() { return platform::console().current_attribute(); }

}  // namespace editor
