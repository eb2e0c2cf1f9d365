#include "editor/key_input.h"

#include <cstdio>
#include <cstring>

#include "driver/mpu401_driver.h"
#include "editor/exit_question.h"
#include "editor/line_editor.h"
#include "editor/screen_messages.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/pc.h"

namespace editor {

std::int16_t panel_buttons = 0;

namespace {

constexpr std::string_view cable_lost_text = "The MIDI device is gone: nothing reaches the keyboard; save with 82";

// The program number that follows a program change status, or -1 when none
// comes within the wait (or the tick count passes midnight meanwhile).
int wait_for_program_number() {
  const std::uint32_t start = platform::bios_ticks();
  const std::uint32_t deadline = start + panel::wait_ticks;
  for (;;) {
    const std::int16_t b = mpu_get();
    if (b >= 0) return b;
    const std::uint32_t now = platform::bios_ticks();
    if (now >= deadline || now < start) return -1;
  }
}

// The button's number becomes the whole text of the running edit; the screen
// is left as it is, since the edit ends at once.
void enter_panel_text(int program) {
  std::span<char> text = line_edit.text;
  if (text.empty()) return;
  const auto size = static_cast<std::size_t>(line_edit.room) + 1;  // never past the caller's room
  if (program == panel::minus_program) std::snprintf(text.data(), size, "-");
  else if (program == panel::plus_program) std::snprintf(text.data(), size, "+");
  else std::snprintf(text.data(), size, "%02d", program);
}

// What happened meanwhile, said while the editor waits, not at the next key.
void show_news() {
  // The edits stay here and can still be saved; the user is told once.
  if (platform::take_cable_lost_notice()) {
    platform::Console& screen = platform::console();
    const int column = screen.wherex(), row = screen.wherey();
    const std::uint8_t attribute = screen.current_attribute();
    show_second_line(cable_lost_text);
    screen.textattr(attribute);
    screen.gotoxy(column, row);
  }
  show_panel_state(platform::panel_state());
}

// One key, or a panel-button entry.
int next_key(bool& extended) {
  extended = false;
  mpu_flush();  // only what arrives while the editor waits counts
  for (;;) {
    show_news();
    // Keys that have ended leave the read to end the program with the reason.
    if (platform::console_key_waiting() || platform::console_keys_ended()) break;
    if (!panel_buttons || mpu_get() != panel::program_change_ch16) continue;
    const int program = wait_for_program_number();
    // Without a program number the status byte was noise: keep waiting.
    if (program < 0) continue;
    enter_panel_text(program);
    platform::speaker_click(panel::click_hz, panel::click_ms);
    return platform::ascii::enter;
  }
  int code = platform::console_read_key();
  if (code == 0) {
    extended = true;
    code = platform::console_read_key();
  }
  return code;
}

}  // namespace

int read_key(bool& extended) {
  for (;;) {
    const int code = next_key(extended);
    if (extended || code != platform::ascii::ctrl_c) return code;
    ask_on_break();
  }
}

}  // namespace editor
