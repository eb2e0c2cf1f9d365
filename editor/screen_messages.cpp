#include "editor/screen_messages.h"

#include <cstring>

#include "common/config.h"
#include "editor/line_editor.h"
#include "editor/screen_text.h"
#include "platform/console.h"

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

}  // namespace

void show_message(std::string_view text) {
  using namespace message_area;
  put_blanks(column, row, cells);
  put_fitted(column, row, text, cells);
}

void show_second_line(std::string_view text) {
  using namespace message_area;
  platform::Console& screen = platform::console();
  if (text.empty()) screen.textattr(static_cast<std::uint8_t>(config::screen_colour));
  put_blanks(column, second_row, cells);
  screen.textattr(static_cast<std::uint8_t>(config::field_colour));
  put_fitted(column, second_row, text, cells);
}

char* prompt(std::string_view text, bool auto_accept, int accept_digits) {
  const PromptPlace place = show_prompt(text);
  answer_buffer[0] = '\0';
  edit_line(message_area::row, message_area::column + place.shown, answer_buffer, place.room, 0, auto_accept,
            accept_digits);
  return answer_buffer.data();
}

char* prompt_preset(std::string_view text, std::span<char> buffer) {
  const PromptPlace place = show_prompt(text);
  const int length = static_cast<int>(strnlen(buffer.data(), buffer.size()));
  edit_line(message_area::row, message_area::column + place.shown, buffer, place.room, length, false);
  return buffer.data();
}

std::uint8_t current_attribute() { return platform::console().current_attribute(); }

}  // namespace editor
