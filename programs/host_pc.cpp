#include "programs/host_pc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "common/program_main.h"
#include "editor/screen_messages.h"
#include "host/audio/audio_output.h"
#include "host/midi/raw_midi_device.h"
#include "host/settings.h"
#include "host/terminal/line_console.h"
#include "host/terminal/terminal_console.h"
#include "instrument/panel_keys.h"
#include "instrument/virtual_instrument.h"
#include "instrument/voice_section.h"
#include "platform/console.h"
#include "platform/dos.h"
#include "platform/machine.h"
#include "platform/mpu401_card.h"
#include "platform/program.h"
#include "util/watched_output.h"

namespace programs {

namespace {

const char* host_env(const char* name) { return std::getenv(name); }

// Microseconds since local midnight, where the BIOS count starts.
platform::Micros local_time_of_day() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  platform::Micros secs = static_cast<platform::Micros>(local.tm_hour) * 3600 +
                          static_cast<platform::Micros>(local.tm_min) * 60 +
                          static_cast<platform::Micros>(local.tm_sec);
  return secs * 1'000'000 + static_cast<platform::Micros>(ts.tv_nsec / 1000);
}

// The voice section's events go into the audio thread's queue; a wake tells the
// output that there is something to render.
struct SoundOutlet final : instrument::VoiceOutlet {
  instrument::VoiceSection section{platform::AudioOutput::rate};
  platform::AudioOutput* output = nullptr;
  bool push(const instrument::VoiceEvent& e) override { return section.queue().push(e); }
  void wake() override { output->wake(); }
};

// The screen of a program on a terminal that cannot show it (TERM=dumb, a type
// this host does not know): what needs no screen runs (`kez /t`, a usage line,
// --help), and the program is refused with the reason the moment it would
// first show the screen, before anything is drawn.
struct RefusedScreen final : platform::ConsoleBackend {
  explicit RefusedScreen(std::string why) : line(std::move(why)) {}
  void show(const platform::Console&) override {
    if (said) return;
    said = true;
    std::fputs(line.c_str(), stderr);
    platform::exit_program(1);
  }
  std::string line;
  bool said = false;
};

// Everything that lives as long as the program: the machine and what is plugged
// into it. Destroyed in reverse order: the cable is flushed and the terminal put
// back after the machine has settled.
struct HostPc {
  platform::Console screen;  // outlives the terminal backend the machine owns
  std::unique_ptr<RefusedScreen> refused_screen;
  std::unique_ptr<instrument::VirtualInstrument> instrument;
  std::unique_ptr<SoundOutlet> voices;           // outlives the output's thread
  std::unique_ptr<platform::AudioOutput> sound;  // the instrument's; stopped before it goes
  std::string sound_setting;
  std::unique_ptr<platform::RawMidiDevice> device;
  std::string device_path;
  std::unique_ptr<platform::Machine> machine;
  std::unique_ptr<platform::Mpu401Card> card;
  std::unique_ptr<platform::LineConsole> keyboard;
  bool screen_taken = false;
  std::string held_errors;     // said on the error stream after the screen is given back
  std::string said_errors;     // every line of the memory's failures said so far
  bool memory_failed = false;  // the virtual keyboard's memory could not be kept: no success
  bool wait_said = false;      // a line program's wait for the memory, said once
};

// The editor's output going elsewhere than the terminal its keys come from.
constexpr std::string_view no_terminal_output =
    "the standard output is not a terminal: the editor draws its form on one; run it without a pipe or "
    "redirection (kez /t FILE sends a bank without a screen)";

namespace panel_words {
constexpr std::string_view piano = "Piano on: the keys play notes (F10 ends it)";
constexpr std::string_view no_audition = "Audition off (F9 turns it on)";
constexpr std::string_view no_sound = "no sound: see KEZ_AUDIO (why: at the end)";
constexpr std::string_view no_sound_short = "no sound";
constexpr std::string_view between = "; ";
}  // namespace panel_words

// What the virtual keyboard's panel is doing, in one line; empty when nothing.
std::string panel_state_line(HostPc& pc, bool piano) {
  std::string line;
  auto add = [&line](std::string_view part) {
    if (part.empty()) return;
    if (!line.empty()) line += panel_words::between;
    line += part;
  };
  if (piano) add(panel_words::piano);
  if (!pc.instrument->voice().audition()) add(panel_words::no_audition);
  // The whole reason is said when the program ends; the row says what to set,
  // where there is room for it beside the rest.
  if (pc.sound && !pc.sound->failure().empty()) {
    const std::size_t room = static_cast<std::size_t>(editor::message_area::cells);
    const std::size_t needed = line.size() + (line.empty() ? 0 : panel_words::between.size());
    if (needed + panel_words::no_sound.size() <= room) add(panel_words::no_sound);
    else if (needed + panel_words::no_sound_short.size() <= room) add(panel_words::no_sound_short);
  }
  return line;
}

bool fail(const char* name, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", name, why.c_str());
  return false;
}

// The virtual keyboard's sound output, where the keyboard's voice section is
// plugged in: its renderer feeds the output, and it wakes the output whenever it
// queues an event. Nothing is opened before the first wake.
void plug_in_sound(HostPc& pc, const std::string& setting) {
  pc.voices = std::make_unique<SoundOutlet>();
  instrument::VoiceSection& section = pc.voices->section;
  pc.sound = std::make_unique<platform::AudioOutput>(setting,
                                                     [&section](std::span<float> out) { return section.render(out); });
  pc.sound_setting = setting;
  pc.voices->output = pc.sound.get();
  pc.instrument->voice().connect(pc.voices.get());
}

// A program started with standard input, output or error closed gets /dev/null
// in their place before it opens anything, so that a MIDI device it opens never
// becomes the keyboard it reads or the stream it writes its texts to.
bool fill_closed_standard_streams() {
  for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free descriptor: this one, since those below it are open.
    int opened = open("/dev/null", O_RDWR | O_NOCTTY);
    if (opened != fd) {
      if (opened >= 0) close(opened);
      return false;
    }
  }
  return true;
}

bool build(const char* name, Face face, HostPc& pc, int argc, char** argv) {
  std::string error;
  std::optional<platform::Settings> settings = platform::read_settings(host_env, error);
  if (!settings) return fail(name, error);
  // The switch character tells whether the program is asked only for its help
  // or its version, which need no keyboard: a device that cannot be opened, or
  // a memory file the instrument refuses, does not stand in their way.
  platform::set_switch_char(settings->switch_char);
  if (host_request(argc, argv) != HostRequest::none) settings->midi = platform::MidiKind::none;

  platform::MidiPeer* cable = nullptr;
  switch (settings->midi) {
    case platform::MidiKind::virtual_instrument:
      pc.instrument = std::make_unique<instrument::VirtualInstrument>(settings->midi_path);
      if (!pc.instrument->load(error)) return fail(name, "KEZ_MIDI=virtual:" + settings->midi_path + ": " + error);
      // A memory that could not be saved is said at once: the change would be
      // gone with the program.
      pc.instrument->on_error = [name, &pc](std::string_view why) {
        pc.memory_failed = true;
        std::string line = std::string(name) + ": virtual keyboard: " + std::string(why) + "\n";
        // Each failure once, however many stores meet it (a full disk fails
        // every message of a restore the same way).
        if (pc.said_errors.find(line) != std::string::npos) return;
        pc.said_errors += line;
        // On a screen the line would vanish under the next redraw: it is said
        // once the terminal is back.
        if (pc.screen_taken) pc.held_errors += line;
        else std::fputs(line.c_str(), stderr);
      };
      // A wait for the memory's lock is no failure: the editor says it on its
      // message row, a line program once on its error stream.
      pc.instrument->on_wait = [name, &pc, path = settings->midi_path](std::string_view what) {
        // The message row has room for the whole line, the longest name of a
        // program and its process number included.
        if (pc.machine->console)
          pc.machine->post_notice(what.empty() ? std::string() : "Keyboard " + std::string(what));
        if (!pc.screen_taken && !what.empty() && !pc.wait_said) {
          pc.wait_said = true;
          std::fprintf(stderr, "%s: virtual keyboard: %s; its memory is %s\n", name, std::string(what).c_str(),
                       path.c_str());
        }
      };
      cable = pc.instrument.get();
      plug_in_sound(pc, settings->audio);
      break;
    case platform::MidiKind::device:
      pc.device = std::make_unique<platform::RawMidiDevice>(settings->midi_path);
      pc.device_path = settings->midi_path;
      if (!pc.device->ok()) {
        // hw:1,0 is said with the node it names, which is what could not be opened.
        std::string named = settings->midi_setting == settings->midi_path
                                ? settings->midi_path
                                : settings->midi_setting + ": " + settings->midi_path;
        return fail(name, "KEZ_MIDI=" + named + ": " + pc.device->error());
      }
      cable = pc.device.get();
      break;
    case platform::MidiKind::none: break;
  }

  pc.machine = std::make_unique<platform::Machine>(std::make_unique<platform::RealClock>());
  pc.machine->midnight_offset = local_time_of_day();
  pc.machine->message_byte_pause = settings->byte_pause;
  // The line programs have nothing to do without their cable; the editor keeps
  // the user's edits and lets them be saved.
  pc.machine->end_when_cable_lost = face == Face::line;
  if (cable) {
    pc.card = std::make_unique<platform::Mpu401Card>(*pc.machine, settings->jumpers, cable);
    pc.machine->attach(*pc.card);
  }
  if (pc.instrument) {
    auto piano = std::make_shared<instrument::PianoSwitch>();
    pc.machine->add_key_filter(instrument::panel_key_filter(*pc.instrument, piano));
    // The editor shows what the panel does as it happens, and takes the keys
    // back from a piano before it asks a question.
    pc.machine->panel_state = [&pc, piano] { return panel_state_line(pc, piano->on); };
    pc.machine->release_panel_keys = [piano] { piano->on = false; };
    pc.machine->dump_button = std::string(instrument::panel::dump_button_name);
  }
  platform::set_user_config_dir(settings->config_dir);
  platform::set_user_state_dir(settings->state_dir);
  return true;
}

}  // namespace

int run_host_program(const char* name, Face face, const platform::MainRoutine& main_routine, int argc, char** argv) {
  // Progress texts without a line end are seen as they are written.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  if (!fill_closed_standard_streams()) {
    fail(name, "cannot open /dev/null in place of a closed standard stream");
    return 1;
  }
  platform::WatchedOutput out(STDOUT_FILENO);  // outlives the machine that writes to it
  HostPc pc;
  if (!build(name, face, pc, argc, argv)) return 1;
  if (out.stream()) pc.machine->out = out.stream();
  platform::MachineScope scope(*pc.machine);
  // Before the terminal is taken, so that no signal finds it raw and unguarded.
  platform::install_signal_handlers();
  if (face == Face::screen && isatty(STDIN_FILENO) && isatty(STDOUT_FILENO)) {
    std::string error;
    if (platform::TerminalConsole::start(*pc.machine, pc.screen, error)) pc.screen_taken = true;
    else pc.refused_screen = std::make_unique<RefusedScreen>(std::string(name) + ": " + error + "\n");
  } else if (face == Face::screen && isatty(STDIN_FILENO)) {
    // A user at a terminal whose output goes to a pipe or a file would see
    // nothing: refused the moment the screen would first show, so that what
    // needs no screen (a bank sent with /t) still runs.
    pc.refused_screen =
        std::make_unique<RefusedScreen>(std::string(name) + ": " + std::string(no_terminal_output) + "\n");
  }
  if (!pc.screen_taken) {
    // No terminal (a script, a pipe): a screen program still runs, on a screen
    // nobody sees, with its keys from standard input, so `kez /t bank.kez` can
    // send a bank from a script.
    if (face == Face::screen) pc.machine->console = &pc.screen;
    if (pc.refused_screen) pc.screen.set_backend(pc.refused_screen.get());
    pc.keyboard = std::make_unique<platform::LineConsole>(*pc.machine, STDIN_FILENO);
    pc.machine->attach(*pc.keyboard);
  }
  int status = platform::run_program(main_routine, argc, argv);
  if (pc.card) pc.card->flush_cable();
  if (pc.instrument) {
    // What still waits for the memory's lock is stored now or said lost. A
    // program ended by a signal waits only a moment, and a second one ends that.
    constexpr long after_signal_ms = 500;
    std::string why;
    if (!pc.instrument->finish(why, status > 128 ? after_signal_ms : instrument::StateLock::default_patience_ms,
                               platform::stop_requested)) {
      pc.memory_failed = true;
      pc.held_errors += std::string(name) + ": virtual keyboard: " + why + "\n";
    }
  }
  if (pc.keyboard) pc.keyboard->restore();
  std::fputs(pc.machine->said_at_end.c_str(), stderr);
  std::fputs(pc.held_errors.c_str(), stderr);
  if (pc.sound) {
    // Silence is no failure of the program: said once, the status stands.
    pc.sound->stop();
    if (std::string why = pc.sound->failure(); !why.empty()) fail(name, "KEZ_AUDIO=" + pc.sound_setting + ": " + why);
  }
  if (pc.memory_failed && status == 0) status = 1;
  if (pc.device && !pc.device->failure().empty()) {
    // Bytes the program sent did not reach the keyboard: no success.
    fail(name, "KEZ_MIDI=" + pc.device_path + ": " + pc.device->failure());
    if (status == 0) status = 1;
  }
  if (out.error()) {
    // SIGPIPE is ignored: output that a closed pipe refused is a failure said here.
    fail(name, std::string("standard output could not be written: ") + std::strerror(out.error()));
    if (status == 0) status = 1;
  }
  return status;
}

}  // namespace programs
