#include "chord/kezacc_main.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "chord/chord_bank.h"
#include "chord/chord_file.h"
#include "common/config.h"
#include "common/get_option.h"
#include "common/number_text.h"
#include "common/program_main.h"
#include "common/visible_text.h"
#include "driver/mpu401_driver.h"
#include "driver/mpu_start.h"
#include "driver/paced_send.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/program.h"

namespace {

constexpr const char* program_name = "kezacc";
constexpr const char* option_letters = "b:a:i:s:h";
constexpr const char* default_extension = ".chd";
constexpr const char* open_failure_text = "Could not open file %s\n";
constexpr const char* open_reason_text = "(%s: %s)\n";
constexpr const char* bad_style_text = "%cs%s: the style is a number from 0 to %d\n";
constexpr const char* bad_bank_text = "%cb%s: the bank is a number from 1 to %d\n";

constexpr const char* usage_texts[] = {
    "\nusage: kezacc [/h] [/b<BANK#>] [/s<STYLE#>] [/a<MPUaddr>] [/i<MPUirq>] file\n",
    "\n(enter 'kezacc /h' for additional help)\n",
};

// These lines have no line ends of their own, unlike usage_texts; help passes "\n" for them, and
// usage passes an empty string.
constexpr const char* help_lines[] = {
    "Usage:  kezacc [/h] [/b<BANK#>] [/s<STYLE#>] [/a<MPUaddr>] [/i<MPUirq>] file",
    "",
    "Examples:  kezacc newsong.chd",
    "              send chord definition file, 'newsong.chd' to chord bank 1",
    "",
    "           kezacc /b2 /s47 newsong.chd",
    "              as above, but send to (b)ank 2 and change accompaniment (s)tyle",
    "              to 47",
    "",
    "           kezacc /b2 /s47 /i3 /a0x338 newsong.chd",
    "              as above, but for an MPU-401 MIDI interface set to",
    "              (i)nterrupt 3 at port (a)ddress 0x338 (338 Hexadecimal.)",
    "              Port address must be of the form 0xNNN.",
    "",
    " Example chord definition file:",
    " ----------------------------------------------------------------------------",
    " ; comments begin with ';' and first non comment line has to be as follows",
    " style : 49  tempo : 160  orch : rbc",
    " ; use form 'style:n  tempo:n  orch:xxx  beats:n' for non 4/4 meters",
    " ; possible chords: M, m, 7, m7, M7, mM7, m7-5, 7SUS4, aug, dim, 6, m6, 7-5",
    " ; orchestra settings: r,b,c,o   Rhythm fill patterns: f1, f2, f3, ending",
    " 4-FM  2-A#dim 2-Adim 8-G7 8-C7 2-FM 2-Fdim 4-C7 4-Rf1 4-Rf2",
    " 4-FM  2-A#dim 2-Adim 8-G7 8-C7 2-FM 2-Fdim 4-C7 4-Rf1 0-Or 8-Rending",
};
// What --help adds to the help screen.
constexpr const char* host_lines[] = {
    "",
    "kezacc says nothing when the bank was sent. KEZ_MIDI chooses the keyboard, the",
    "virtual one by default; 'man kezacc' tells more.",
};

// What the command line chooses for this run; the defaults are bank 1 and the style named in the
// file's header.
struct Run {
  int bank_index = 0;
  // Optional, so that /s0 still counts as a choice and replaces the header's style with 0.
  std::optional<int> style_override;
};

// kezacc's /h ends with status 1.
constexpr ProgramTexts texts{program_name, usage_texts, help_lines, host_lines, SlashH::help, 1};

// The argument when it is wholly a decimal number, as a bank or style must be.
std::optional<int> whole_number(const char* text) {
  if (!text || !*text) return std::nullopt;
  for (const char* p = text; *p; ++p)
    if (*p < '0' || *p > '9') return std::nullopt;
  return read_decimal(text);
}

[[noreturn]] void bad_style(const char* text) {
  say_and_exit(1, bad_style_text, platform::dos_switch_char(), visible_text(text).c_str(), chord::max_style_number);
}

[[noreturn]] void open_failure(std::string name) {
  const int error = errno;
  for (char& c : name) c = ascii_lower(c);
  // The system's line, then why, so that the user knows what to mend.
  say(platform::std_err(), open_failure_text, visible_text(name).c_str());
  say_and_exit(1, open_reason_text, visible_text(name).c_str(), std::strerror(error));
}

void read_options(int argc, char** argv, Run& run) {
  read_options(argc, argv, option_letters, texts, [&run](char c) {
    switch (c) {
      case 'b': {
        // A mistyped bank would overwrite bank 1, where the user keeps another song.
        std::optional<int> n = whole_number(opt_arg);
        if (!n || *n < 1 || *n > chord::bank_count) {
          say(platform::std_err(), bad_bank_text, platform::dos_switch_char(), visible_text(opt_arg).c_str(),
              chord::bank_count);
          return false;  // the usage follows
        }
        run.bank_index = *n - 1;
        return true;
      }
      case 's': {
        // The record holds the style in a byte; a larger number would wrap to another style.
        std::optional<int> n = whole_number(opt_arg);
        if (!n || *n > chord::max_style_number) bad_style(opt_arg);
        run.style_override = *n;
        return true;
      }
      case 'a': (void)read_hex(opt_arg, config::mpu_port); return true;
      case 'i': config::mpu_irq = static_cast<std::uint16_t>(read_decimal(opt_arg)); return true;
      default: return false;
    }
  });
}

}  // namespace

int kezacc_main(int argc, char** argv) {
  mpu_driver_reset();
  start_program(argc, argv, texts);
  config::load_config(config::kezacc_start);
  Run run;
  read_options(argc, argv, run);

  const char* argument = opt_index < argc ? argv[opt_index] : nullptr;
  if (!is_file_argument(argument)) show_usage(texts);
  std::string name = argument;
  if (!has_extension(name)) name += default_extension;  // "../songs/blues" is blues.chd there

  // The whole file is read and checked before the card is touched.
  if (chord::read_chord_file(name.c_str(), chord::chord_lines) != 0) open_failure(name);

  mpu_start(config::mpu_port, config::mpu_irq, MidiProgram::kezacc);
  chord::build_chord_bank(run.bank_index, chord::chord_lines, run.style_override);
  chord::make_chord_message(run.bank_index);
  chord::send_chord_message(run.bank_index);
  platform::delay_us(message_closing_pause_us());  // the card's reset drops what it still holds
  mpu_close();
  return 0;
}
