#include "dump/kezdump_main.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/get_option.h"
#include "common/number_text.h"
#include "common/program_main.h"
#include "driver/mpu401_driver.h"
#include "driver/mpu_start.h"
#include "dump/dump_file.h"
#include "dump/dump_transfer.h"
#include "platform/dos.h"
#include "platform/program.h"

namespace {

constexpr const char* program_name = "kezdump";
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

struct Run {
  std::uint16_t mpu_port = mpu::default_port;
  std::uint16_t mpu_irq = mpu::default_irq;
  std::int16_t voices = 0, melody = 0, chords = 0, drummer = 0, transmit = 0;
};

dump::DumpBuffer dump_buffer;

constexpr ProgramTexts texts{program_name, usage_texts, help_lines, host_lines, SlashH::help, 0};

[[noreturn]] void file_failure(const char* what, const char* name) {
  say_and_exit(1, "%s %s: %s\n", what, name, std::strerror(errno));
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

  mpu_start(run.mpu_port, run.mpu_irq, MidiProgram::kezdump);

  if (run.transmit) {
    int sent = dump::send_dump_file(dump_buffer, name);
    int open_errno = errno;
    mpu_close();
    errno = open_errno;
    // Nothing was sent: a failure, not a quiet normal end.
    if (!sent) file_failure("Cannot read file", name);
    return 0;
  }

  say(platform::std_out(), "Start bulk data dump (or hit any key to abort)\n");
  const std::size_t received = dump::receive_dump(dump_buffer);
  mpu_close();
  dump::SectionChoice chosen{run.voices != 0, run.melody != 0, run.chords != 0, run.drummer != 0};
  // The dump is in memory only: losing it without a word would be the worst end.
  if (!dump::save_sections(dump_buffer, chosen, name)) file_failure("Cannot write file", name);
  if (dump::lacks_bytes(chosen, received)) {
    // What arrived is kept, but a partial backup is no success. A file of
    // sections that all came is whole, however early the dump was stopped.
    say(platform::std_err(), incomplete_format, received, dump::dump_bytes, name);
    return 1;
  }
  return 0;
}
