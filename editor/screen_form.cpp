/*
 * Paints the constant form and, on top of it, the parts that change: field values, patch name and
 * file name. draw_form clears the screen, so draw_values has to follow it to fill the fields
 * again. Constant rows and the file name are written in screen_colour, values and the patch name
 * in field_colour; draw_form and show_component both leave field_colour set for what is written
 * next.
 */
#include "editor/screen_form.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/number_text.h"
#include "editor/editor_data.h"
#include "editor/line_editor.h"
#include "editor/screen_messages.h"
#include "editor/screen_text.h"
#include "platform/console.h"
#include "platform/cp437.h"

namespace editor {

namespace {

std::uint8_t attribute(std::uint16_t colour) { return static_cast<std::uint8_t>(colour); }

// A host name is UTF-8: as screen characters it takes a cell a character, as in
// the file chooser, and fits its area by cells.
void show_component(std::string_view name) {
  const std::string shown = platform::utf8_to_cp437(name);
  platform::console().textattr(attribute(config::screen_colour));
  put_blanks(form_area::file_column, form_area::file_row, form_area::file_cells);
  put_fitted(form_area::file_column, form_area::file_row, shown, form_area::file_cells, Case::upper);
  platform::console().textattr(attribute(config::field_colour));
}

}  // namespace

void name_form_rows() {
  platform::Console& screen = platform::console();
  screen.set_frame_row(frame_only_row);
  screen.set_answer_rows(message_area::row, message_area::second_row);
}

void draw_form() {
  platform::Console& screen = platform::console();
  screen.clrscr();
  screen.textattr(attribute(config::screen_colour));
  for (int row = 1; row <= form_rows; ++row) {
    screen.gotoxy(1, row);
    screen.cputs(form_lines[row - 1].view());
  }
  const platform::Cell corner{last_cell_char, attribute(config::screen_colour)};
  // The rectangle's two corners are the same cell, so exactly one cell is written.
  screen.puttext(platform::Console::columns, platform::Console::rows, platform::Console::columns,
                 platform::Console::rows, &corner);
  screen.textattr(attribute(config::field_colour));
}

void draw_values(const VoiceRecord& record) {
  platform::Console& screen = platform::console();
  screen.textattr(attribute(config::field_colour));
  set_cursor(CursorRequest::hidden);
  show_bank_name();
  for (int field = 0; field < field_count; ++field) {
    const FieldPlace& f = field_layout[static_cast<std::size_t>(field)];
    char value[8];
    // The padding and the trailing blank overwrite an older value: 7 after 12 is written as " 7 ",
    // leaving no digit behind.
    std::snprintf(value, sizeof value, "%2d ", param_get(field_param(field), record));
    screen.gotoxy(f.column, f.row);
    screen.cputs(value);
  }
  show_file_name(current_file.data());
  set_cursor(CursorRequest::by_mode);
}

// Sets no colour of its own; draw_values sets field_colour before calling it.
void show_bank_name() {
  put_blanks(form_area::name_column, form_area::name_row, form_area::name_cells);
  put_fitted(form_area::name_column, form_area::name_row, bank_name(current_bank), form_area::name_cells);
}

void show_file_name(std::string_view path) { show_component(path.substr(last_component(path))); }

void show_file_name(char* path) {
  const std::string_view text(path, std::strlen(path));
  const std::size_t start = last_component(text);
  // Only a bare name is changed in the caller's buffer; with a directory in front the path stays
  // as it is. text views the same bytes, so the substr below already sees the capitals.
  if (start == 0)
    for (char* c = path; *c; ++c) *c = upper_ascii(*c);
  show_component(text.substr(start));
}

}  // namespace editor
