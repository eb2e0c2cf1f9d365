#pragma once
// The two message rows of the form, on which every prompt and message of the
// editor is shown, and the prompts that take the user's answer there.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "editor/line_editor.h"

namespace editor {

namespace message_area {
constexpr int column = 4;
constexpr int row = 19;
constexpr int second_row = 20;
constexpr int cells = 74;       // columns 4 to 77
constexpr int answer_end = 72;  // prompt and answer together: the answer ends by column 75
// The patch number question leaves five cells for its answer, and a prompt
// longer than that allows (one holding a long file name) is shortened in its
// middle so that its answer keeps them.
constexpr int min_answer_room = 5;
}  // namespace message_area

// The answer of the last prompt; valid until the next one.
extern std::array<char, 81> answer_buffer;

void show_message(std::string_view text);
// The second message row; an empty text blanks it in the form's colour, or
// shows the panel's state again while there is one (show_panel_state).
void show_second_line(std::string_view text);
// What the instrument's panel is doing (a piano on the keys, the audition off,
// no sound), on the second message row from now until it changes; an empty text
// blanks the row; the same text again changes nothing. The cursor and the colour
// stay where the running edit has them.
void show_panel_state(std::string_view text);
// The panel's state as last shown, and shown again (after the screen was put
// back as it stood before a question that the state changed under).
std::string_view shown_panel_state();
void show_panel_state_again();
void forget_panel_state();  // at program start: nothing shown
// Shows the prompt and returns the answer typed behind it (answer_buffer);
// with `auto_accept`, `accept_digits` digits end the answer. A question takes
// the host's keys back from the panel first, so that it can be answered (a
// piano on them ends).
char* prompt(std::string_view text, bool auto_accept, int accept_digits = two_digits);
// The command prompt "Enter: ", where a piano on the keys goes on playing.
char* prompt_command(std::string_view text);
// As prompt, on the caller's text, which is offered for editing.
char* prompt_preset(std::string_view text, std::span<char> buffer);
// A message that asks for a key ("(Hit a key)", "(Press a key)"): shown as a
// prompt, and ended by any key, as it says.
void pause_for_key(std::string_view text);
std::uint8_t current_attribute();

}  // namespace editor
