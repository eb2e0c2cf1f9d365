// kezdump as a user runs it: the built program, a pseudo-terminal posing as the
// keyboard's MIDI port, and a pipe as the PC keyboard.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "instrument/virtual_instrument.h"
#include "tests/dump/dump_fixture.h"
#include "tests/programs/host_process.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::FakeKeyboardPort;
using test_support::HostProcess;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* start_text = "Start bulk data dump (or hit any key to abort)\n";
constexpr int seconds = 1000;
constexpr std::size_t dump_size = 13158;
const std::string received_text = std::string(start_text) + "Receiving" + std::string(13, '.') + "done\n";

Bytes full_dump() { return dump_fixture::keyboard_dump(5); }

class KezdumpHost : public ::testing::Test {
 protected:
  void SetUp() override { dir = test_support::make_scratch_dir(); }
  void TearDown() override { test_support::remove_dir(dir); }
  std::vector<std::string> env() const { return {"KEZ_MIDI=" + port.device(), "XDG_STATE_HOME=" + dir + "/state"}; }
  std::unique_ptr<HostProcess> start(std::vector<std::string> args, std::vector<std::string> extra_env = {},
                                     const test_support::HostSetup& setup = {}) {
    std::vector<std::string> e = env();
    e.insert(e.end(), extra_env.begin(), extra_env.end());
    return std::make_unique<HostProcess>(KEZDUMP_PATH, args, e, dir, setup);
  }
  // The names in the scratch directory that the program may have left.
  std::vector<std::string> files() const {
    std::vector<std::string> n;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      if (e.path().filename().string()[0] != '.') n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  // Receives a dump sent after some noise and gives the file the program wrote.
  Bytes receive(std::vector<std::string> args, const Bytes& dump) {
    auto p = start(args);
    // What comes before the program listens is lost, as on a card not yet in
    // UART mode: nothing is sent before it says it is ready.
    if (!p->wait_for_output(start_text, 30 * seconds)) {
      ADD_FAILURE() << "never ready to receive: " << p->out() << p->err();
      return {};
    }
    port.send({0xFE, 0xF8, 0x90, 0x3C, 0x40});  // noise before the dump is not stored
    port.send(dump);
    EXPECT_EQ(p->wait(60 * seconds), 0) << p->err();
    EXPECT_EQ(p->out(), received_text);
    return test_support::read_file(dir + "/" + args.back());
  }
  FakeKeyboardPort port;
  std::string dir;
};

TEST_F(KezdumpHost, ReceivesAllFourSectionsByteExact) {
  Bytes dump = full_dump();
  EXPECT_EQ(receive({"all.syx"}, dump), dump);
}

TEST_F(KezdumpHost, KeepsTheChosenSections) {
  Bytes dump = full_dump();
  Bytes melody = receive({"/m", "song.mld"}, dump);
  EXPECT_EQ(melody, Bytes(dump.begin() + 360, dump.begin() + 10418));
  Bytes vcd = receive({"/vcd", "a.vcd"}, dump);
  EXPECT_EQ(vcd.size(), 3100u);
  EXPECT_EQ(receive({"/dcv", "b.vcd"}, dump), vcd);
}

TEST_F(KezdumpHost, TransmitsByteExactAndNoFasterThanTheWire) {
  Bytes dump = full_dump();
  test_support::write_file(dir + "/back.all", dump);
  auto p = start({"/t", "back.all"});
  std::vector<double> times;
  const auto [got, status] = test_support::read_to_end(port, *p, dump_size, 60 * seconds, &times);
  EXPECT_EQ(status, 0) << p->err();
  EXPECT_EQ(got, dump);
  ASSERT_FALSE(times.empty());
  EXPECT_GE(times.back() - times.front(), 0.95 * dump_size * 320e-6) << "faster than 31250 baud";
  EXPECT_EQ(p->out(), "Sending" + std::string(13, '.') + "done\n");
}

TEST_F(KezdumpHost, APseudoTerminalKeepsItsRateAndFrameWhileBytesPass) {
  // A serial port is set to the MIDI rate and frame; a pseudo-terminal is none.
  int watcher = open(port.device().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  termios t{};
  ASSERT_EQ(tcgetattr(watcher, &t), 0);
  ASSERT_EQ(cfsetspeed(&t, B9600), 0);
  t.c_cflag |= CSTOPB;
  ASSERT_EQ(tcsetattr(watcher, TCSANOW, &t), 0);

  auto p = start({"all.syx"});
  ASSERT_TRUE(p->wait_for_output(start_text, 30 * seconds)) << p->err();
  termios during{};
  ASSERT_EQ(tcgetattr(watcher, &during), 0);
  EXPECT_EQ(cfgetospeed(&during), static_cast<speed_t>(B9600));
  EXPECT_EQ(cfgetispeed(&during), static_cast<speed_t>(B9600));
  EXPECT_TRUE(during.c_cflag & CSTOPB);
  EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "raw, as always";
  Bytes dump = full_dump();
  port.send(dump);
  EXPECT_EQ(p->wait(60 * seconds), 0) << p->err();
  EXPECT_EQ(test_support::read_file(dir + "/all.syx"), dump);
  close(watcher);
}

TEST_F(KezdumpHost, AKeyBeforeTheDumpAborts) {
  auto p = start({"out.all"});
  ASSERT_TRUE(p->wait_for_output(start_text, 30 * seconds));
  p->press_key('x');
  EXPECT_EQ(p->wait(30 * seconds), 1);
  EXPECT_EQ(p->out(), std::string(start_text) + "Aborted\n");
  EXPECT_TRUE(test_support::read_file(dir + "/out.all").empty());
}

TEST_F(KezdumpHost, AKeyDuringTheDumpEndsItWithZeros) {
  auto p = start({"out.all"});
  ASSERT_TRUE(p->wait_for_output(start_text, 30 * seconds));
  Bytes dump = full_dump();
  port.send(Bytes(dump.begin(), dump.begin() + 2000));
  ASSERT_TRUE(p->wait_for_output("Receiving..", 30 * seconds));
  p->press_key('x');
  EXPECT_EQ(p->wait(30 * seconds), 1) << "a partial backup is no success";
  EXPECT_EQ(p->out(), std::string(start_text) + "Receiving..done\n");
  EXPECT_NE(p->err().find("Dump incomplete: 2000 of 13158 bytes received"), std::string::npos) << p->err();
  Bytes file = test_support::read_file(dir + "/out.all");
  ASSERT_EQ(file.size(), dump_size);
  EXPECT_TRUE(std::equal(dump.begin(), dump.begin() + 2000, file.begin()));
  EXPECT_EQ(file.back(), 0);
}

// A file-size limit stops the write halfway, as a full disk would: the old
// backup stays whole, the state folder is tried as well, and the program says
// why and fails.
TEST_F(KezdumpHost, ABackupThatCannotBeWrittenWholeKeepsTheOldOne) {
  const Bytes old(dump_size, 0x2A);
  test_support::write_file(dir + "/backup.all", old);
  test_support::HostSetup limited;
  limited.file_size_limit = 4096;
  auto p = start({"backup.all"}, {}, limited);
  ASSERT_TRUE(p->wait_for_output(start_text, 30 * seconds));
  port.send(full_dump());
  EXPECT_EQ(p->wait(60 * seconds), 1) << "the limit's signal is ignored: the write fails and is said";
  EXPECT_EQ(p->err(), "Cannot write file backup.all: File too large\nIt could not be saved in " + dir +
                          "/state/kez either (File too large): the dump is lost.\n");
  EXPECT_EQ(test_support::read_file(dir + "/backup.all"), old);
  EXPECT_EQ(files(), (std::vector<std::string>{"backup.all", "state"})) << "no temporary is left";
  EXPECT_TRUE(std::filesystem::is_empty(dir + "/state/kez"));
}

// Ctrl-\ on the terminal ends it as Ctrl-C does: the terminal's modes back as
// they were, status 128 + SIGQUIT.
TEST_F(KezdumpHost, CtrlBackslashGivesTheTerminalBack) {
  test_support::HostSetup on_terminal;
  on_terminal.keyboard_terminal = true;
  auto p = start({"out.all"}, {}, on_terminal);
  ASSERT_TRUE(p->wait_for_output(start_text, 30 * seconds));
  EXPECT_EQ(p->terminal_modes() & (ICANON | ECHO), 0u) << "keys are read one at a time, unechoed";
  ASSERT_EQ(write(p->terminal(), "\x1c", 1), 1);
  EXPECT_EQ(p->wait(30 * seconds), 128 + SIGQUIT);
  EXPECT_EQ(p->terminal_modes() & (ICANON | ECHO), static_cast<unsigned>(ICANON | ECHO));
  EXPECT_EQ(files(), std::vector<std::string>{}) << "no file, and no core";
}

// `kezdump out.all | head -1`: the reader of its output goes away, and the
// dump is still saved whole; the lost output is said, and the status fails.
TEST_F(KezdumpHost, AnOutputPipeWithoutAReaderEndsNothing) {
  test_support::HostSetup piped;
  piped.keyboard_terminal = true;
  piped.output_pipe = true;
  auto p = start({"out.all"}, {}, piped);
  std::string first;
  char c = 0;
  while (first.find('\n') == std::string::npos && read(p->output_pipe(), &c, 1) == 1) first += c;
  EXPECT_EQ(first, start_text);
  p->close_output_pipe();  // as head does after its line
  const Bytes dump = full_dump();
  port.send(dump);
  EXPECT_EQ(p->wait(60 * seconds), 1);
  EXPECT_EQ(p->err(), "kezdump: standard output could not be written: Broken pipe\n");
  EXPECT_EQ(test_support::read_file(dir + "/out.all"), dump);
  EXPECT_EQ(p->terminal_modes() & (ICANON | ECHO), static_cast<unsigned>(ICANON | ECHO));
}

TEST_F(KezdumpHost, HelpAndUsageAndTheSwitchCharacter) {
  auto help = start({"-h"}, {"SWITCHAR=-"});
  EXPECT_EQ(help->wait(30 * seconds), 0);
  EXPECT_EQ(help->out().rfind("   Usage:  kezdump [/vmcd]", 0), 0u) << help->out();

  // "/h" is now a host path: the file to receive into, not the help.
  auto operand = start({"/h"}, {"SWITCHAR=-"});
  ASSERT_TRUE(operand->wait_for_output(start_text, 30 * seconds)) << operand->err();
  operand->press_key('x');
  EXPECT_EQ(operand->wait(30 * seconds), 1);
  EXPECT_EQ(operand->out(), std::string(start_text) + "Aborted\n");

  auto usage = start({"_h"}, {"SWITCHAR=-"});
  EXPECT_EQ(usage->wait(30 * seconds), 1);
  EXPECT_EQ(usage->err(),
            "\nusage: kezdump [/vmcd] [/t] [/h] [/i<IRQ#>] [/a<MPU Address>] file\n"
            "\n(enter 'kezdump /h' for additional help)\n");
}

TEST_F(KezdumpHost, SettingsThatCannotBeHonouredStopBeforeTheStart) {
  struct Case {
    std::string env;
    std::string says;
  };
  test_support::write_file(dir + "/notes.txt", {'n', 'o', 't', 'e', 's'});
  const std::string refused = ", not a MIDI device (a MIDI device is a character device, a FIFO or a socket)";
  for (const Case& c :
       {Case{"KEZ_MIDI=hw:1", "KEZ_MIDI=hw:1: "},
        Case{"KEZ_MIDI=" + dir + "/notes.txt", "KEZ_MIDI=" + dir + "/notes.txt: a regular file" + refused},
        Case{"KEZ_MIDI=" + dir, "KEZ_MIDI=" + dir + ": a directory" + refused}, Case{"KEZ_MPU=330", "KEZ_MPU=330: "},
        Case{"KEZ_MPU=0x330,9", "KEZ_MPU=0x330,9: "}}) {
    auto p = start({"out.all"}, {c.env});
    EXPECT_EQ(p->wait(30 * seconds), 1) << c.env;
    std::string err = p->err();
    EXPECT_EQ(err.rfind("kezdump: " + c.says, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << "one line: " << err;
    EXPECT_EQ(p->out(), "");
  }
  EXPECT_EQ(test_support::read_file(dir + "/notes.txt"), (Bytes{'n', 'o', 't', 'e', 's'}))
      << "a file is never the cable";
}

// A receiving kezdump stopped for a while in the middle of a dump (Ctrl-Z and
// fg, a loaded machine, a debugger) still writes every byte of it.
struct Stall {
  const char* source;  // "port": the dump comes on the pseudo-terminal; "virtual": the virtual keyboard's
  int stopped_ms;
};

class KezdumpStall : public KezdumpHost, public ::testing::WithParamInterface<Stall> {};

TEST_P(KezdumpStall, AStoppedReceiverLosesNoByte) {
  const bool from_port = std::string(GetParam().source) == "port";
  const Bytes dump = from_port ? full_dump() : [] {
    const instrument::DumpImage memory = instrument::initial_memory();
    return Bytes(memory.begin(), memory.end());
  }();
  auto p = start({"all.syx"}, from_port ? std::vector<std::string>{}
                                        : std::vector<std::string>{"KEZ_MIDI=virtual:" + dir + "/memory.syx"});
  ASSERT_TRUE(p->wait_for_output(start_text, 30 * seconds));
  // All at once: the kernel takes what it can and the rest follows as it is read.
  std::thread sender;
  std::string not_sent;
  if (from_port)
    sender = std::thread([&] {
      try {
        port.send(dump);
      } catch (const std::exception& e) {
        not_sent = e.what();
      }
    });
  else p->type("\x1b[24~");  // F12: the keyboard's dump button
  const bool midway = p->wait_for_output("Receiving...", 30 * seconds);
  const bool stopped = p->signal(SIGSTOP);
  std::this_thread::sleep_for(std::chrono::milliseconds(GetParam().stopped_ms));
  const bool continued = p->signal(SIGCONT);
  if (sender.joinable()) sender.join();
  ASSERT_TRUE(midway && stopped && continued);
  ASSERT_EQ(not_sent, "");
  EXPECT_EQ(p->wait(60 * seconds), 0) << p->err();
  // The virtual keyboard's wait says where its dump button is; a keyboard's own does not.
  const std::string button_line = from_port ? "" : "(The keyboard's dump button is F12 here.)\n";
  EXPECT_EQ(p->out(), std::string(start_text) + button_line + "Receiving" + std::string(13, '.') + "done\n");
  EXPECT_EQ(test_support::read_file(dir + "/all.syx"), dump);
}

INSTANTIATE_TEST_SUITE_P(Stopped, KezdumpStall,
                         ::testing::Values(Stall{"port", 100}, Stall{"port", 500}, Stall{"port", 2000},
                                           Stall{"virtual", 100}, Stall{"virtual", 500}, Stall{"virtual", 2000}),
                         [](const auto& info) {
                           return std::string(info.param.source) + "_" + std::to_string(info.param.stopped_ms) + "ms";
                         });

long resident_kib(pid_t pid) {
  const std::string rss = test_support::proc_status(pid, "VmRSS");
  return rss.empty() ? -1 : std::stol(rss);
}

// A device that never stops sending: memory stays flat, and the program still
// answers a key and a signal. A program that grew without bound would take the
// machine down with it, so it is watched, and ended, all along.
TEST_F(KezdumpHost, AFloodOfBytesLeavesMemoryFlatAndTheProgramAnswering) {
  struct Way {
    const char* how;
    int status;
  };
  constexpr long most_kib = 256 * 1024;
  for (const Way& w : {Way{"key", 1}, Way{"SIGTERM", 128 + SIGTERM}}) {
    SCOPED_TRACE(w.how);
    auto p = start({"out.all"}, {"KEZ_MIDI=/dev/zero"});
    long when_ready = -1;
    long largest = 0;
    // A second of flood once the program is ready, unless it grows too much first.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < end) {
      const long now = resident_kib(p->pid());
      largest = std::max(largest, now);
      if (now > most_kib) break;
      if (when_ready < 0 && p->out() == start_text) {
        when_ready = now;
        end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (largest > most_kib) p->signal(SIGKILL);
    ASSERT_LE(largest, most_kib) << "KiB: the program grew without bound";
    ASSERT_GT(when_ready, 0) << "never ready";
    EXPECT_LT(largest - when_ready, 16 * 1024) << "KiB grown in a second of flood";
    if (std::string(w.how) == "key") p->press_key('x');
    else ASSERT_TRUE(p->signal(SIGTERM));
    EXPECT_EQ(p->wait(30 * seconds), w.status);
  }
}

// The cable is pulled while a dump comes in: kezdump says so and ends, without
// burning the processor meanwhile and without a file that is not the dump.
TEST_F(KezdumpHost, ADeviceThatGoesAwayWhileReceivingEndsTheProgram) {
  auto p = start({"out.all"});
  ASSERT_TRUE(p->wait_for_output(start_text, 30 * seconds));
  const Bytes dump = full_dump();
  port.send(Bytes(dump.begin(), dump.begin() + 1500));
  ASSERT_TRUE(p->wait_for_output("Receiving.", 30 * seconds));
  port.hang_up();
  EXPECT_EQ(p->wait(30 * seconds), 1);
  EXPECT_NE(p->err().find("kezdump: KEZ_MIDI=" + port.device() + ": the device is gone"), std::string::npos)
      << p->err();
  EXPECT_LT(p->cpu_seconds(), 1.0) << "a busy loop while the device was gone";
  EXPECT_FALSE(std::ifstream(dir + "/out.all").good());
}

// Started with a standard stream closed, a program never takes the MIDI device
// for it: its keys are not read from the cable, nor its texts written to it.
TEST_F(KezdumpHost, AClosedStandardStreamIsNeverTheDevice) {
  struct Case {
    int closed_fd;
    std::vector<std::string> args;
    int status;
  };
  for (const Case& c :
       {Case{STDIN_FILENO, {"all.syx"}, 0}, Case{STDOUT_FILENO, {"/h"}, 0}, Case{STDERR_FILENO, {}, 1}}) {
    SCOPED_TRACE(c.closed_fd);
    HostProcess p(KEZDUMP_PATH, c.args, env(), dir, {.closed_fd = c.closed_fd});
    const Bytes dump = full_dump();
    if (c.closed_fd == STDIN_FILENO) {
      ASSERT_TRUE(p.wait_for_output(start_text, 30 * seconds));
      port.send(dump);
    }
    EXPECT_EQ(p.wait(60 * seconds), c.status) << p.err();
    if (c.closed_fd == STDIN_FILENO) {
      EXPECT_EQ(test_support::read_file(dir + "/all.syx"), dump);
    }
    EXPECT_TRUE(port.read_until_quiet(300).empty()) << "the program wrote to the keyboard";
  }
}

}  // namespace
