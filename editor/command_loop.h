#pragma once
// The editor's command loop: a two-digit number at "Enter: " edits a field of
// the current bank (field 00 switches banks) or runs a command of the form's
// legend; "+" and "-" step the last field. Also the per-bank backups and the
// commands only the user interface needs: Patch Name, Swap Backup, DOS, EXIT.

#include <array>
#include <cstdint>

#include "editor/editor_data.h"
#include "editor/voice_data.h"

namespace editor {

// The numbers of the form's legend.
namespace command {
constexpr int last_field = 36;
constexpr int load_file = 80;
constexpr int load_synth = 81;
constexpr int save_file = 82;
constexpr int patch_name = 83;
constexpr int read_patch = 84;
constexpr int swap_backup = 85;
constexpr int dos = 90;
constexpr int exit = 99;
constexpr int declined_exit = -1;  // no field, no command: "+" and Enter do nothing
}  // namespace command

// A bank as it was when it was last made current: the state Swap Backup returns to.
struct BankBackup {
  VoiceRecord record{};
  std::array<char, names::max_chars + 1> name{};
};
extern std::array<BankBackup, bank_count> backup_params;

// The last number typed at "Enter: ": the field a step or an empty answer acts on.
extern std::int16_t last_command;

// The last command given at "DOS> ", offered for editing the next time.
constexpr int dos_command_chars = 67;  // the room "DOS> " leaves on the message row
extern std::array<char, dos_command_chars + 1> dos_command;

// The console's attribute when the program started, given back on the way out.
extern std::uint8_t startup_attribute;

// Clears the screen in startup_attribute, as it was when the editor started.
void clear_in_startup_colour();

// Runs until the user confirms EXIT.
void command_loop();
// One answer for a field: typed at the field's place when `step` is 0, else
// `current` stepped by one within 0 (1 for field 00) and `max`. A typed value may
// lie outside the range; the caller asks again.
int enter_field(int field, int current, int max, int step);
void swap_backup();
void edit_patch_name();
void dos_shell();

}  // namespace editor
