/*
 * Runs the editor's prompt: each answer becomes a number and a step, and the number either selects
 * a field of the current voice or runs a command such as load, save or exit. Field edits go into
 * the current bank's record in voice_params, and the whole bank is then sent to the keyboard.
 * Selecting a bank also stores a backup of its voice and name, which the swap command exchanges
 * with the edited one. The start-up load has to come before command_loop, since the first backups
 * and the saved state are taken from the banks as they are then.
 */
#include "editor/command_loop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/config.h"
#include "common/program_main.h"
#include "driver/mpu_start.h"
#include "editor/bank_file.h"
#include "editor/exit_question.h"
#include "editor/keyboard_exchange.h"
#include "editor/line_editor.h"
#include "editor/screen_form.h"
#include "editor/screen_messages.h"
#include "editor/screen_text.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/pc.h"

namespace editor {

std::array<BankBackup, bank_count> backup_params{};
// Number a later answer without digits falls back on: after field 7, "+" raises field 7 by one and
// Enter alone asks for its value again. It starts at 0, the bank field.
std::int16_t last_command = 0;
std::array<char, dos_command_chars + 1> dos_command{};
std::uint8_t startup_attribute = platform::Cell{}.attr;

namespace {

constexpr std::string_view command_prompt = "Enter: ";
constexpr const char* range_format = "Enter a value between %d..%d";
constexpr std::string_view dos_prompt = "DOS> ";
constexpr char run_without_pause = '!';
constexpr const char* continue_text = "Press Enter to continue ";
// Without it the screen would come back at once over the only sign of the failure.
constexpr const char* no_interpreter_text = "Cannot start the command interpreter\n";

constexpr int bank_field = 0;
// Typed numbers past this say no field and no command, however many digits follow.
constexpr int largest_number = 9999;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Stops at the first non-digit: "12ab" gives 12, text without a leading digit gives 0. Capping at
// each digit keeps n from overflowing and lets the result fit last_command's 16 bits.
int leading_digits(const char* text) {
  int n = 0;
  for (; is_digit(*text); ++text) n = std::min(n * 10 + (*text - '0'), largest_number);
  return n;
}

struct FieldRange {
  int min;
  int max;
};

// Banks are typed from 1 but indexed from 0, so a stored maximum of 4 becomes 1..5 for the bank
// field; other fields run from 0 to their maximum.
FieldRange field_range(int field) {
  const int maximum = field_layout[static_cast<std::size_t>(field)].maximum;
  if (field == bank_field) return {1, maximum + 1};
  return {0, maximum};
}

const FieldPlace& place_of(int field) { return field_layout[static_cast<std::size_t>(field)]; }

using KeptName = decltype(BankBackup::name);

// A bank's name copied out of name_block, as a backup keeps it.
KeptName kept_name(std::string_view name) {
  KeptName kept{};
  name.substr(0, names::max_chars).copy(kept.data(), names::max_chars);
  return kept;
}

// A name that fills all its characters may have no terminator, so the scan is bounded.
std::string_view text_of(const KeptName& name) { return {name.data(), strnlen(name.data(), names::max_chars)}; }

// Overwrites the bank's earlier backup, so a swap can only go back to the latest one.
void take_backup(int bank) {
  BankBackup& backup = backup_params[static_cast<std::size_t>(bank)];
  backup.record = voice_params[static_cast<std::size_t>(bank)];
  backup.name = kept_name(bank_name(bank));
}

void field_entry(int field, int step) {
  const FieldPlace& place = place_of(field);
  const Param& param = field_param(field);
  VoiceRecord& record = voice_params[static_cast<std::size_t>(current_bank)];
  const int current = param_get(param, record);
  const FieldRange range = field_range(field);
  if (step == 0) {
    char text[48];
    std::snprintf(text, sizeof text, range_format, range.min, range.max);
    show_message(text);
  }
  int value = 0;
  for (;;) {
    // With step 0 this asks again until the value is in range. With a step nothing is asked: a
    // stored 120 in a field of 0..99 gives 119 for "-", and the clamp below makes it 99.
    value = enter_field(field, current, range.max, step);
    if (value >= range.min && value <= range.max) break;
    // A value stored outside the range is not brought back by a step of one,
    // and asking for the step again would never end: it goes to the nearer end.
    if (step != 0) {
      value = std::clamp(value, range.min, range.max);
      break;
    }
  }
  char shown[8];
  std::snprintf(shown, sizeof shown, "%2d", value);
  platform::console().gotoxy(place.column, place.row);
  platform::console().cputs(shown);

  if (field != bank_field) {
    (void)param_set(param, record, value);
    send_bank(current_bank);
    return;
  }
  // From here on the typed number is an index. The backup is taken after the switch, so it holds
  // the newly selected bank as it stands, even when the same bank was chosen again.
  current_bank = static_cast<std::int16_t>(value - 1);
  send_bank(current_bank);
  draw_values(voice_params[static_cast<std::size_t>(current_bank)]);
  take_backup(current_bank);
}

// True when the user has confirmed EXIT.
bool run_command(int number, int step) {
  if (number >= 0 && number <= command::last_field) {
    field_entry(number, step);
    return false;
  }
  switch (number) {
    case command::load_file: {
      const bool noted = note_if_unsaved(Replaced::all_banks);
      if (load_bank_file(nullptr) == 0) {
        // Only a successful load counts as saved; a failed one leaves the unsaved state alone.
        mark_banks_saved();
        draw_values(voice_params[static_cast<std::size_t>(current_bank)]);
      }
      if (noted) show_second_line({});
      break;
    }
    case command::load_synth: {
      // What the keyboard sends is in no file yet: it stays unsaved.
      const bool noted = note_if_unsaved(Replaced::all_banks);
      load_from_synth();
      draw_values(voice_params[static_cast<std::size_t>(current_bank)]);
      if (noted) show_second_line({});
      break;
    }
    case command::save_file:
      if (save_bank_file() == 0) mark_banks_saved();
      break;
    case command::patch_name: edit_patch_name(); break;
    case command::read_patch: {
      // Only the current bank is at stake here. The copied voice is not marked saved, whatever
      // read_patch returns.
      const bool noted = note_if_unsaved(Replaced::current_bank);
      (void)read_patch();
      if (noted) show_second_line({});
      break;
    }
    case command::swap_backup: swap_backup(); break;
    case command::dos: dos_shell(); break;
    case command::exit:
      if (confirm_exit()) return true;
      last_command = command::declined_exit;
      break;
    default: break;  // a number of no field and no command
  }
  return false;
}

}  // namespace

// Returns the new value without storing it, and a typed one may be out of range, which the caller
// must check. An empty answer keeps the current value.
int enter_field(int field, int current, int max, int step) {
  const FieldPlace& place = place_of(field);
  const int min = field_range(field).min;
  put_blanks(place.column, place.row, form_area::value_cells);
  std::array<char, form_area::value_cells + 1> answer{};
  if (step == 0) {
    platform::release_panel_keys();  // the value is typed on the host's keys
    (void)edit_line(place.row, place.column, answer, form_area::value_cells, 0, true);
  }
  // A "+" or "-" typed into the field itself works like one given at the command prompt.
  const char first = step > 0 ? '+' : step < 0 ? '-' : answer[0];
  if (first == '+') return current < max ? current + 1 : current;
  if (first == '-') return current > min ? current - 1 : current;
  const int value = first == '\0' ? current : leading_digits(answer.data());
  put_blanks(place.column, place.row, form_area::value_cells);
  return value;
}

void command_loop() {
  current_bank = 0;
  send_bank(current_bank);
  // The other banks get an empty backup name here; theirs is filled in when the bank is selected.
  for (int bank = 0; bank < bank_count; ++bank) {
    backup_params[static_cast<std::size_t>(bank)].record = voice_params[static_cast<std::size_t>(bank)];
    backup_params[static_cast<std::size_t>(bank)].name.fill('\0');
  }
  take_backup(current_bank);
  mark_banks_saved();  // what the start-up loaded is no change
  draw_values(voice_params[static_cast<std::size_t>(current_bank)]);
  show_bank_name();
  last_command = 0;

  for (;;) {
    std::array<char, std::tuple_size_v<decltype(answer_buffer)>> answer{};
    // The copy stops one short of the zeroed array's size, so the answer stays terminated.
    std::strncpy(answer.data(), prompt_command(command_prompt), answer.size() - 1);
    const int step = answer[0] == '+' ? 1 : answer[0] == '-' ? -1 : 0;
    if (is_digit(answer[0])) last_command = static_cast<std::int16_t>(leading_digits(answer.data()));
    else if (last_command > command::last_field) continue;  // a command runs only when its number is typed
    if (run_command(last_command, step)) break;
  }
  clear_in_startup_colour();
}

void clear_in_startup_colour() {
  platform::Console& screen = platform::console();
  screen.textattr(startup_attribute);
  screen.clrscr();
}

// Exchanges rather than restores, so a second swap brings the edited voice and name back.
void swap_backup() {
  const auto bank = static_cast<std::size_t>(current_bank);
  BankBackup& backup = backup_params[bank];
  std::swap(voice_params[bank], backup.record);
  // Copied before set_bank_name overwrites the slot in name_block, or the edited name would be
  // lost.
  const KeptName now = kept_name(bank_name(current_bank));
  set_bank_name(current_bank, text_of(backup.name));
  backup.name = now;
  send_bank(current_bank);
  draw_values(voice_params[bank]);
}

void edit_patch_name() {
  // The span lies over the bank's own slot, so the typing changes the stored name directly and
  // nothing is copied back.
  std::span<char> slot(bank_name_slot(current_bank), names::slot_bytes);
  platform::release_panel_keys();
  (void)edit_line(form_area::name_row, form_area::name_column, slot, names::max_chars, 0, false);
  show_bank_name();
}

void dos_shell() {
  (void)prompt_preset(dos_prompt, dos_command);
  platform::Console& screen = platform::console();
  const std::uint8_t attribute = current_attribute();
  clear_in_startup_colour();

  platform::console_suspend();  // the command has the terminal to itself
  // "!dir" runs "dir" and returns at once; "dir" waits for Enter first, so its output can be read.
  // A failed start waits in both cases.
  const bool pause = dos_command[0] != run_without_pause;
  const std::string command(dos_command.data() + (pause ? 0 : 1));
  const bool started = platform::dos_run_command(command) >= 0;
  if (!started) say(platform::std_err(), "%s", no_interpreter_text);
  if (pause || !started) platform::dos_wait_for_enter(continue_text);

  mpu_start(config::mpu_port, config::mpu_irq, MidiProgram::kez);
  screen.textattr(static_cast<std::uint8_t>(config::screen_colour));
  // Cleared after the colour is set, so that the blank screen takes the form's colour and not the
  // start-up one.
  screen.clrscr();
  draw_form();
  draw_values(voice_params[static_cast<std::size_t>(current_bank)]);
  show_second_line({});  // the form drawn anew: the panel's state on it again
  screen.textattr(attribute);
}

}  // namespace editor
