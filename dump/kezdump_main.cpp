#include "dump/kezdump_main.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <string>

#include "common/get_option.h"
#include "common/number_text.h"
#include "common/program_main.h"
#include "driver/mpu401_driver.h"
#include "driver/mpu_start.h"
#include "dump/dump_file.h"
#include "dump/dump_layout.h"
#include "dump/dump_transfer.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/program.h"

namespace {

constexpr const char* dump_button_line = "(The keyboard's dump button is %s here.)\n";

constexpr const char* program_name = "kezdump";
// A colon marks a letter that takes an argument. The others can share one switch character, as in
// "/vcd".
constexpr const char* option_letters = "a:i:vmcdth";

constexpr const char* usage_texts[] = {
    "\nusage: kezdump [/vmcd] [/t] [/h] [/i<IRQ#>] [/a<MPU Address>] file\n",
    "\n(enter 'kezdump /h' for additional help)\n",
};

constexpr const char* help_lines[] = {
    "   Usage:  kezdump [/vmcd] [/t] [/h] [/i<IRQ#>] [/a<MPU Address>] file",
    "",
    "Examples:  kezdump reggae2.all",
    "               save a complete bulk memory dump to a system exclusive file",
    "               called 'reggae2.all'",
    "",
    "           kezdump /t reggae2.all",
    "               (t)ransmit the system exclusive file, 'reggae2.all'",
    "",
    "           kezdump /m reggae2.mld",
    "               saves the (m)elody song memory banks in a file called",
    "               'reggae2.mld'",
    "",
    "           kezdump /vcd newsong.vcd",
    "               saves the (v)oice banks, (c)hords and custom (d)rummer data",
    "               in the file, 'newsong.vcd'",
    "",
    "           kezdump /i3 /a0x338 /vcd newsong.vcd",
    "               as above, but for an MPU-401 MIDI interface set to",
    "               (i)nterrupt 3 at port (a)ddress 0x338 (338 Hexadecimal.)",
    "               Port address must be of the form 0xNNN.",
    "",
    "           kezdump /h           display this (h)elp screen",
};
// What --help adds to the help screen.
constexpr const char* host_lines[] = {
    "",
    "The keyboard starts the dump: on the virtual keyboard (KEZ_MIDI=virtual, the",
    "default) press F12, its dump button. KEZ_MIDI=hw:1,0 or a device's path reaches",
    "a keyboard on a MIDI cable. 'man kezdump' tells more.",
};

// A switch counts each time it is given; only zero against non-zero matters, so
// the count stops at its top instead of wrapping round to "not given".
void count(std::int16_t& times) {
  if (times < std::numeric_limits<std::int16_t>::max()) ++times;
}

constexpr const char* incomplete_format =
    "Dump incomplete: %zu of %zu bytes received; the rest of %s is zero bytes. Start the dump again.\n";
constexpr const char* incomplete_beside_format =
    "Dump incomplete: %zu of %zu bytes received; %s is kept as it was, and what arrived is in %s, the rest zero "
    "bytes. Start the dump again.\n";
constexpr const char* damaged_format = "Dump damaged: %s. What arrived is in %s. Start the dump again.\n";
constexpr const char* damaged_beside_format =
    "Dump damaged: %s. %s is kept as it was, and what arrived is in %s. Start the dump again.\n";
constexpr const char* rescued_format = "The dump is saved as %s instead; move it where it belongs from there.\n";
constexpr const char* lost_format = "It could not be saved in %s either (%s): the dump is lost.\n";
// A dump that is not whole never takes the place of a file: it goes beside it.
constexpr const char* beside_suffix = ".incomplete";
constexpr int most_numbered_names = 9999;

// The port and interrupt defaults stand unless /a or /i replaces them.
struct Run {
  std::uint16_t mpu_port = mpu::default_port;
  std::uint16_t mpu_irq = mpu::default_irq;
  std::int16_t voices = 0, melody = 0, chords = 0, drummer = 0, transmit = 0;
};

dump::DumpBuffer dump_buffer;

constexpr ProgramTexts texts{program_name, usage_texts, help_lines, host_lines, SlashH::help, 0};

[[noreturn]] void file_failure(const char* what, const char* name, int error) {
  say_and_exit(1, "%s %s: %s\n", what, name, std::strerror(error));
}

// `base`, else the first of base.2, base.3, ... that names no file.
std::string free_name(const std::string& base) {
  if (!platform::dos_exists(base.c_str())) return base;
  for (int n = 2; n < most_numbered_names; ++n) {
    std::string name = base + "." + std::to_string(n);
    if (!platform::dos_exists(name.c_str())) return name;
  }
  return base + "." + std::to_string(most_numbered_names);
}

// Saves the chosen sections under `name`, else, since what was received
// exists nowhere else, in the suite's state folder. Gives the name written to,
// or empty when the dump is lost; every failure is said.
std::string save_somewhere(const dump::SectionChoice& chosen, const std::string& name) {
  if (dump::save_sections(dump_buffer, chosen, name.c_str())) return name;
  say(platform::std_err(), "Cannot write file %s: %s\n", name.c_str(), std::strerror(errno));
  const std::string& state = platform::user_state_dir();
  int error = platform::make_user_state_dir();
  if (!error) {
    const std::string rescue = free_name(state + "/" + name.substr(last_component(name)));
    if (dump::save_sections(dump_buffer, chosen, rescue.c_str())) {
      say(platform::std_err(), rescued_format, rescue.c_str());
      return rescue;
    }
    error = errno;
  }
  say(platform::std_err(), lost_format, state.empty() ? "the state folder" : state.c_str(), std::strerror(error));
  return {};
}

void read_options(int argc, char** argv, Run& run) {
  read_options(argc, argv, option_letters, texts, [&run](char c) {
    switch (c) {
      case 'v': count(run.voices); return true;
      case 'm': count(run.melody); return true;
      case 'c': count(run.chords); return true;
      case 'd': count(run.drummer); return true;
      case 't': count(run.transmit); return true;
      case 'i': run.mpu_irq = static_cast<std::uint16_t>(read_decimal(opt_arg)); return true;
      case 'a': (void)read_hex(opt_arg, run.mpu_port); return true;
      default: return false;
    }
  });
}

}  // namespace

int kezdump_main(int argc, char** argv) {
  mpu_driver_reset();
  dump_buffer.fill(0);
  start_program(argc, argv, texts);
  Run run;
  read_options(argc, argv, run);
  if (!run.voices && !run.melody && !run.chords && !run.drummer && !run.transmit)
    run.voices = run.melody = run.chords = run.drummer = 1;

  const char* name = opt_index < argc ? argv[opt_index] : nullptr;
  if (!is_file_argument(name)) show_usage(texts);

  // A whole dump is waited for only when it can be kept: a folder that is not
  // there is found now, not after the keyboard has sent it.
  if (!run.transmit)
    if (int error = platform::dos_writable_error(name)) file_failure("Cannot write file", name, error);

  mpu_start(run.mpu_port, run.mpu_irq, MidiProgram::kezdump);

  if (run.transmit) {
    std::string refusal;
    int sent = dump::send_dump_file(dump_buffer, name, refusal);
    mpu_close();
    // Nothing was sent: a failure, not a quiet normal end.
    if (!sent) {
      say(platform::std_err(), "%s\n", refusal.c_str());
      return 1;
    }
    return 0;
  }

  say(platform::std_out(), "Start bulk data dump (or hit any key to abort)\n");
  // A user new to the virtual keyboard does not know where its button is.
  if (!platform::dump_button().empty()) say(platform::std_out(), dump_button_line, platform::dump_button().c_str());
  const std::size_t received = dump::receive_dump(dump_buffer);
  mpu_close();
  dump::SectionChoice chosen{run.voices != 0, run.melody != 0, run.chords != 0, run.drummer != 0};
  // A file of sections that all came is whole, however early the dump was
  // stopped; one that lacks bytes, or whose bytes are not the keyboard's
  // messages, is no backup.
  const bool incomplete = dump::lacks_bytes(chosen, received);
  const std::optional<std::string> fault = incomplete ? std::nullopt : dump::layout_fault(dump_buffer, chosen);
  if (!incomplete && !fault) {
    // The dump is in memory only: losing it without a word would be the worst end.
    const std::string saved = save_somewhere(chosen, name);
    return saved == name ? 0 : 1;
  }
  // What arrived is kept, but never in the place of a good backup.
  const bool beside = platform::dos_exists(name);
  const std::string target = beside ? free_name(std::string(name) + beside_suffix) : std::string(name);
  const std::string saved = save_somewhere(chosen, target);
  if (saved.empty()) return 1;
  std::FILE* err = platform::std_err();
  if (incomplete && beside) say(err, incomplete_beside_format, received, dump::dump_bytes, name, saved.c_str());
  else if (incomplete) say(err, incomplete_format, received, dump::dump_bytes, saved.c_str());
  else if (beside) say(err, damaged_beside_format, fault->c_str(), name, saved.c_str());
  else say(err, damaged_format, fault->c_str(), saved.c_str());
  return 1;
}
