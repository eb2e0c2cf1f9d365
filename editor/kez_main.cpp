#include "editor/kez_main.h"

#include <array>
#include <cstdio>
#include <cstring>

#include "common/config.h"
#include "common/get_option.h"
#include "common/number_text.h"
#include "common/program_main.h"
#include "driver/mpu401_driver.h"
#include "driver/mpu_start.h"
#include "editor/bank_file.h"
#include "editor/command_loop.h"
#include "editor/editor_data.h"
#include "editor/key_input.h"
#include "editor/keyboard_exchange.h"
#include "editor/line_editor.h"
#include "editor/readable_colours.h"
#include "editor/screen_form.h"
#include "editor/screen_messages.h"
#include "editor/voice_data.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/program.h"

namespace {

using namespace editor;

constexpr const char* program_name = "kez";
constexpr const char* option_letters = "i:a:pth";
constexpr const char* usage_texts[] = {"\nusage: kez [/tph] [/a<MPUaddr>] [/i<MPUirq>] [patchfile]\n"};
// What --help shows: /h keeps the short usage above.
constexpr const char* help_lines[] = {
    "Usage:  kez [/tph] [/a<MPUaddr>] [/i<MPUirq>] [patchfile]",
    "",
    "Edits the keyboard's five user voices on a form and sends every change to the",
    "keyboard at once.",
    "",
    "Examples:  kez piano.kez",
    "               load the bank file 'piano.kez', send its five voices to the",
    "               keyboard and show the first one; a name without a dot gets",
    "               '.kez', so 'kez ../banks/piano' opens '../banks/piano.kez'",
    "           kez",
    "               ask whether to load a file or the keyboard's bulk dump",
    "           kez /t piano",
    "               (t)ransmit the bank file 'piano.kez' to the keyboard and end",
    "           kez /p piano",
    "               the keyboard's voice buttons type field numbers and values",
    "               ((p)anel buttons)",
    "           kez /i3 /a0x338 piano",
    "               as above, but for an MPU-401 MIDI interface set to",
    "               (i)nterrupt 3 at port (a)ddress 0x338 (338 Hexadecimal.)",
    "",
    "At 'Enter:' type a field's two-digit number, then its value; + and - step the",
    "last field. The numbers at the foot of the form are the commands; 99 ends.",
    "kez.cfg (in this folder, else ~/.config/kez/) sets the colours and the card;",
    "KEZ_MIDI chooses the keyboard. 'man kez' tells more.",
    "",
    "The virtual keyboard's panel is on keys the editor never sees: F12 is the dump",
    "button (for 81), F9 turns the note after each change off and on, F10 makes the",
    "computer's keys a piano until F10 again, and F11, a number and Enter press a",
    "voice button (for /p).",
};
constexpr std::string_view load_question = "Load data from (f)ile or (s)ynth? ";
constexpr const char* default_file = "default";
constexpr std::string_view no_data_text = "No valid data could be loaded. Press ENTER to exit. ";
constexpr std::string_view no_data_line =
    "kez: no voices were loaded: no bank file was given or chosen, and there is no default.kez here.\n"
    "Start kez with a bank file, as kez demo.kez (the suite's examples hold one).\n";
constexpr std::uint8_t plain_attribute = 0x07;  // the screen is left in DOS's own colours

constexpr int start_name_chars = 79;
std::array<char, start_name_chars + 1> start_name{};

// Every run begins with the editor as a freshly loaded program has it.
void start_fresh() {
  get_option_reset();
  mpu_driver_reset();
  voice_dump.fill(0);
  for (VoiceRecord& r : voice_params) r.fill(0);
  clear_name_block();
  current_file.fill('\0');
  current_bank = 0;
  insert_mode = 1;
  panel_buttons = 0;
  transmit_only = 0;
  last_command = 0;
  dos_command.fill('\0');
  backup_params = {};
  forget_saved_banks();
  banks_not_sent = 0;
  banks_unstorable = 0;
  forget_panel_state();
  start_name.fill('\0');
}

// kez's /h shows the usage; a bad option is named.
constexpr ProgramTexts texts{program_name, usage_texts, help_lines, {}, SlashH::usage, 1, true};

void read_options(int argc, char** argv) {
  read_options(argc, argv, option_letters, texts, [](char c) {
    switch (c) {
      case 'a': (void)read_hex(opt_arg, config::mpu_port); return true;
      case 'i': config::mpu_irq = static_cast<std::uint16_t>(read_decimal(opt_arg)); return true;
      case 'p': panel_buttons = 1; return true;
      case 't': transmit_only = 1; return true;
      default: return false;
    }
  });
}

// The file named on the command line; a longer name than the editor keeps is
// refused, since a cut one would name another file.
void take_start_name(const char* name) {
  if (std::strlen(name) > static_cast<std::size_t>(start_name_chars)) say_and_exit(1, name_too_long_line, name);
  std::strcpy(start_name.data(), name);
}

// The start-up question, asked again after a name that loaded nothing (a
// mistyped one, a file that is no bank file): the file "default" is for a
// start where no name is given at all, not for a name that missed.
void load_as_answered() {
  for (;;) {
    const char answer = prompt(load_question, false)[0];
    if (answer == 's' || answer == 'S') load_from_synth();
    if (answer != 'f' && answer != 'F') return;
    const char* asked = ask_file_name();
    if (asked[0] == '\0') return;
    std::array<char, std::tuple_size_v<decltype(answer_buffer)>> name{};
    std::strncpy(name.data(), asked, name.size() - 1);
    if (load_bank_file(name.data()) == 0) return;
  }
}

}  // namespace

int kez_main(int argc, char** argv) {
  start_fresh();
  start_program(argc, argv, texts);
  platform::Console& screen = platform::console();
  startup_attribute = screen.current_attribute();
  screen.set_cursor_type(platform::CursorType{});  // the adapter's normal cursor
  name_form_rows();                                // before any message: one may come before the form

  config::load_config(config::kez_start);
  read_options(argc, argv);
  if (!transmit_only) make_colours_readable();  // before anything is drawn in them
  if (opt_index < argc) take_start_name(argv[opt_index]);
  const bool has_start_name = start_name[0] != '\0';

  mpu_start(config::mpu_port, config::mpu_irq, MidiProgram::kez);
  // The form's frame shows before the first byte goes out, as a program shows
  // itself at once; the voices then load into it and go to the keyboard.
  if (!transmit_only) {
    draw_form();
    screen.present();
  }
  const int loaded = has_start_name ? load_bank_file(start_name.data()) : 1;
  if (transmit_only) {
    mpu_close();
    // A file that was not sent, or not all of it, is no success.
    return has_start_name && (loaded != 0 || banks_not_sent != 0 || banks_unstorable != 0) ? 1 : 0;
  }

  if (!has_start_name || loaded != 0) load_as_answered();
  if (!voice_data_present() && load_bank_file(default_file) != 0) {
    mpu_close();
    (void)prompt(no_data_text, false);
    screen.textattr(plain_attribute);
    screen.clrscr();
    platform::say_at_end(no_data_line);  // what to do next, where it stays to be read
    return 1;
  }
  draw_values(voice_params[0]);
  command_loop();
  mpu_close();
  return 0;
}
