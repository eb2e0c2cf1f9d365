#pragma once
// A virtual PC with a text screen, for the tests of the editor's screen and
// line editor, and the editor's globals as a freshly started program has them.

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/config.h"
#include "editor/editor_data.h"
#include "editor/key_input.h"
#include "editor/line_editor.h"
#include "editor/screen_messages.h"
#include "editor/voice_data.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/keys.h"
#include "tests/support/test_pc.h"

namespace editor_test {

// Colours unlike the console's own default, so that each attribute tells who wrote it.
constexpr std::uint8_t test_screen_colour = 0x1E;
constexpr std::uint8_t test_field_colour = 0x4F;

class EditorScreen : public ::testing::Test {
 protected:
  EditorScreen() {
    pc.machine().console = &screen;
    config::screen_colour = test_screen_colour;
    config::field_colour = test_field_colour;
    editor::insert_mode = 1;
    editor::panel_buttons = 0;
    editor::current_bank = 0;
    editor::current_file.fill('\0');
    editor::clear_name_block();
    editor::forget_panel_state();
    for (editor::VoiceRecord& r : editor::voice_params) r.fill(0);
  }
  ~EditorScreen() override { pc.machine().console = nullptr; }

  // The characters of cells (column, row) on, as UTF-8.
  std::string text_at(int column, int row, int cells) const {
    std::string s;
    for (int c = column; c < column + cells; ++c) s += platform::cp437_to_utf8(screen.cell(c, row).ch);
    return s;
  }
  // What the screen shows from (column, row) on, as many cells as `expected` has characters.
  std::string shown_like(int column, int row, std::string_view expected) const {
    int cells = 0;
    for (char c : expected) cells += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return text_at(column, row, cells);
  }
  std::string row_utf8(int row) const { return text_at(1, row, platform::Console::columns); }
  bool attributes_are(int column, int row, int cells, std::uint8_t attr) const {
    for (int c = column; c < column + cells; ++c)
      if (screen.cell(c, row).attr != attr) return false;
    return true;
  }

  // Keys as the keyboard gives them.
  void type(std::string_view text) {
    for (char c : text) pc.machine().post_key(platform::char_key(static_cast<std::uint8_t>(c)));
  }
  void press(std::uint8_t scan_code) { pc.machine().post_key(platform::extended_key(scan_code)); }
  void enter() { type("\r"); }

  test_support::TestPc pc;
  platform::Console screen;
};

}  // namespace editor_test
