// kez as a script runs it: the built program without a terminal, sending a bank
// file to a pseudo-terminal posing as the keyboard's MIDI port; and as a user
// in a terminal window runs it.

#include <gtest/gtest.h>
#include <signal.h>
#include <termios.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/programs/host_process.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::FakeKeyboardPort;
using test_support::HostProcess;
using Bytes = std::vector<std::uint8_t>;

constexpr int seconds = 1000;

class KezHost : public ::testing::Test {
 protected:
  void SetUp() override { dir = test_support::make_scratch_dir(); }
  void TearDown() override { test_support::remove_dir(dir); }
  std::unique_ptr<HostProcess> start(std::vector<std::string> args) {
    return std::make_unique<HostProcess>(
        KEZ_PATH, args,
        std::vector<std::string>{"KEZ_MIDI=" + port.device(), "XDG_STATE_HOME=" + dir + "/state",
                                 "XDG_CONFIG_HOME=" + dir + "/config"},
        dir);
  }
  FakeKeyboardPort port;
  std::string dir;
};

TEST_F(KezHost, TransmitOnlySendsTheDemoBankBanksOneToFourThenZero) {
  const Bytes demo = test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez");
  ASSERT_EQ(demo.size(), 493u);
  test_support::write_file(dir + "/demo.kez", demo);
  auto p = start({"/t", "demo"});
  const auto [got, status] = test_support::read_to_end(port, *p, 5 * (72 + 2), 60 * seconds);
  EXPECT_EQ(status, 0) << p->err();
  Bytes expected;
  for (int bank : {1, 2, 3, 4, 0}) {
    expected.insert(expected.end(), demo.begin() + 72 * bank, demo.begin() + 72 * (bank + 1));
    expected.push_back(0xC0);
    expected.push_back(static_cast<std::uint8_t>(100 + bank));
  }
  EXPECT_EQ(got, expected);
  EXPECT_EQ(p->out(), "");
}

// In a terminal window: the signals that once ended it where it stood (in
// the alternate screen, the terminal raw) are ignored, or end it cleanly.
TEST_F(KezHost, OnATerminalEveryWayOutGivesTheTerminalBack) {
  test_support::write_file(dir + "/demo.kez", test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
  test_support::TerminalProgram kez(
      KEZ_PATH, {"demo"},
      {"KEZ_MIDI=" + port.device(), "XDG_STATE_HOME=" + dir + "/state", "TERM=xterm-256color", "LC_ALL=C.UTF-8"}, dir);
  ASSERT_TRUE(kez.wait_for_output("Swap Backup", 30 * seconds)) << kez.output();
  // A write to a pipe nobody reads, or past a file-size limit, fails and is
  // said; the signal that stands for it ends nothing.
  for (int sig : {SIGPIPE, SIGXFSZ}) ASSERT_TRUE(kez.signal(sig));
  ASSERT_EQ(kez.wait(500), -1) << "still running";
  ASSERT_TRUE(kez.signal(SIGQUIT));
  EXPECT_EQ(kez.wait(30 * seconds), 128 + SIGQUIT);
  const std::string& out = kez.output();
  const std::size_t left = out.rfind("\x1b[?1049l");
  ASSERT_NE(left, std::string::npos) << "the normal screen again";
  EXPECT_GT(left, out.rfind("Swap Backup"));
  EXPECT_EQ(kez.terminal_modes() & (ICANON | ECHO), static_cast<unsigned>(ICANON | ECHO));
}

// The signals a user or a script sends to end a program end it cleanly too,
// however unusual: the normal screen and a cooked terminal again.
TEST_F(KezHost, EveryEndingSignalGivesTheTerminalBack) {
  test_support::write_file(dir + "/demo.kez", test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
  for (int sig : {SIGUSR1, SIGALRM}) {
    SCOPED_TRACE(sig);
    test_support::TerminalProgram kez(
        KEZ_PATH, {"demo"},
        {"KEZ_MIDI=" + port.device(), "XDG_STATE_HOME=" + dir + "/state", "TERM=xterm-256color", "LC_ALL=C.UTF-8"},
        dir);
    ASSERT_TRUE(kez.wait_for_output("Swap Backup", 30 * seconds)) << kez.output();
    ASSERT_TRUE(kez.signal(sig));
    EXPECT_EQ(kez.wait(30 * seconds), 128 + sig);
    EXPECT_NE(kez.output().rfind("\x1b[?1049l"), std::string::npos) << "the normal screen again";
    EXPECT_EQ(kez.terminal_modes() & (ICANON | ECHO), static_cast<unsigned>(ICANON | ECHO));
  }
}

// The pause after a DOS command ignores Ctrl-C, which is the command's, but
// SIGTERM ends the editor there as anywhere else, the terminal as it was.
TEST_F(KezHost, SigtermAtThePauseAfterADosCommandEndsIt) {
  test_support::write_file(dir + "/demo.kez", test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
  test_support::TerminalProgram kez(KEZ_PATH, {"demo"},
                                    {"KEZ_MIDI=" + port.device(), "XDG_STATE_HOME=" + dir + "/state",
                                     "TERM=xterm-256color", "LC_ALL=C.UTF-8", "COMSPEC=/bin/sh"},
                                    dir);
  ASSERT_TRUE(kez.wait_for_output("Swap Backup", 30 * seconds)) << kez.output();
  kez.type("90");
  ASSERT_TRUE(kez.wait_for_output("DOS> ", 30 * seconds)) << kez.output();
  kez.type("true\r");
  ASSERT_TRUE(kez.wait_for_output("Press Enter to continue", 30 * seconds)) << kez.output();
  ASSERT_TRUE(kez.signal(SIGTERM));
  EXPECT_EQ(kez.wait(30 * seconds), 128 + SIGTERM) << "ended without an Enter";
  EXPECT_EQ(kez.terminal_modes() & (ICANON | ECHO), static_cast<unsigned>(ICANON | ECHO));
}

// With nobody at a screen, what the keyboard would not take is said on the
// error stream and the run fails: a file that is no bank file sends nothing,
// and a voice marked for a slot the keyboard does not have is named.
TEST_F(KezHost, TransmitOnlySaysWhatTheKeyboardWouldNotTake) {
  const Bytes demo = test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez");
  Bytes slots = demo;
  slots[72 + 4] = 0x0;  // bank 2: slot 7
  slots[72 + 5] = 0x7;
  test_support::write_file(dir + "/short.kez", Bytes(demo.begin(), demo.begin() + 100));
  test_support::write_file(dir + "/slots.kez", slots);
  struct Case {
    const char* name;
    std::string err;
    std::size_t sent;
  };
  const Case cases[] = {
      {"short", "short.kez is cut short: 100 bytes, a bank file has 493\n", 0},
      {"slots", "slots.kez: bank 2: slot 7 is not 0..4; the keyboard will not store it\n", 5 * (72 + 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = start({"/t", c.name});
    const auto [got, status] = test_support::read_to_end(port, *p, c.sent, 60 * seconds);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(p->err(), c.err);
    EXPECT_EQ(got.size(), c.sent);
  }
}

// Whether the process has not ended yet (a zombie has).
bool running(pid_t pid) {
  const std::string state = test_support::proc_status(pid, "State");
  return !state.empty() && state.find('Z') == std::string::npos;
}

// The cable is pulled while the editor waits at "Enter:": it goes on, without
// burning the processor, and its end says what became of the device.
TEST_F(KezHost, ADeviceThatGoesAwayLeavesTheEditorRunningAndIsSaidAtTheEnd) {
  test_support::write_file(dir + "/demo.kez", test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
  auto p = start({"demo"});
  // The five banks of the load, then bank 0 again as the command loop starts:
  // all of it out, the editor waits at "Enter:".
  constexpr std::size_t load_and_loop_start = 6u * (72 + 2);
  ASSERT_EQ(port.read_bytes(load_and_loop_start, 60 * seconds).size(), load_and_loop_start) << "the bank went out";
  port.hang_up();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  EXPECT_TRUE(running(p->pid()));
  p->type("99y\r");
  EXPECT_EQ(p->wait(60 * seconds), 1);
  EXPECT_LT(p->cpu_seconds(), 1.0) << "a busy loop while the device was gone";
  EXPECT_EQ(p->err().rfind("kez: KEZ_MIDI=" + port.device() + ": the device is gone", 0), 0u) << p->err();
}

TEST_F(KezHost, AFileThatCannotBeSentIsAFailure) {
  auto p = start({"/t", "missing"});
  EXPECT_EQ(p->wait(60 * seconds), 1);
  EXPECT_EQ(p->err(), "File not found: missing.kez\n");
  EXPECT_TRUE(port.read_until_quiet(200).empty());
}

}  // namespace
