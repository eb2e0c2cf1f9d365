// How a program on the virtual PC ends: its status, its exit hooks, and the
// card's last bytes on the cable, whichever way the end comes.

#include "platform/program.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "platform/dos.h"
#include "platform/mpu401_card.h"
#include "platform/pc.h"
#include "tests/platform/manual_pc.h"
#include "tests/support/call_at.h"

namespace {

using namespace platform_test;

class Program : public ::testing::Test {
 protected:
  void TearDown() override {
    // A test that failed must not leave its stop request to the next one.
    try {
      platform::check_stop_request();
    } catch (const platform::ProgramExit&) {}
  }
  int run(const std::function<int()>& body) {
    char name[] = "program";
    char* argv[] = {name, nullptr};
    pc.machine.at_exit([this] { hooks += "a"; });
    pc.machine.at_exit([this] { hooks += "b"; });
    return platform::run_program([&](int, char**) { return body(); }, 1, argv);
  }
  ManualPc pc;
  std::string hooks;
};

TEST_F(Program, EachWayToEndGivesItsStatusAndRunsTheHooksLastFirst) {
  EXPECT_EQ(run([] { return 5; }), 5);
  EXPECT_EQ(hooks, "ba");

  hooks.clear();
  EXPECT_EQ(run([]() -> int { platform::exit_program(7); }), 7);
  EXPECT_EQ(hooks, "ba");
}

TEST_F(Program, AStopRequestEndsAWaitingProgramWith128PlusTheSignal) {
  pc.machine.install(std::make_unique<test_support::CallAt>(50'000, [] { platform::raise_stop_request(SIGTERM); }));
  EXPECT_EQ(run([] {
              while (!platform::dos_key_waiting()) {}
              return 0;
            }),
            128 + SIGTERM);
  EXPECT_EQ(hooks, "ba");
  EXPECT_GE(pc.machine.now(), 50'000u);
}

TEST_F(Program, EveryByteTheCardTookIsOnTheCableWhenRunProgramReturns) {
  RecordingPeer peer;
  pc.machine.install(std::make_unique<platform::Mpu401Card>(pc.machine, platform::Mpu401Jumpers{}, &peer));
  const Bytes sent{0xF0, 0x43, 0x76, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0xF7};
  EXPECT_EQ(run([&] {
              platform::outp(0x331, mpu::cmd_uart);
              (void)platform::inp(0x330);
              for (std::uint8_t b : sent) platform::outp(0x330, b);
              return 0;
            }),
            0);
  Bytes got;
  for (const auto& a : peer.received) got.push_back(a.byte);
  EXPECT_EQ(got, sent);
}

}  // namespace

namespace {

TEST_F(Program, ABreakTypedAtADosCommandIsTheCommandsNotTheProgramsEnd) {
  platform::install_signal_handlers();
  setenv("COMSPEC", "/bin/sh", 1);
  // A Ctrl-C on the terminal reaches the program too while the command runs;
  // the command sends it here by hand. The program goes on.
  int status = run([] {
    int s = platform::dos_run_command("kill -INT $PPID; exit 3");
    platform::machine().step();  // where a pending stop would end the program
    return s;
  });
  EXPECT_EQ(status, 3);
  EXPECT_EQ(hooks, "ba");
  unsetenv("COMSPEC");
  std::signal(SIGINT, SIG_DFL);
}

// The signals the editor ignores for its own writes are the command's own again:
// a command that signals itself ends as it would from the shell.
TEST_F(Program, ADosCommandGetsTheSignalsTheProgramIgnores) {
  platform::install_signal_handlers();
  setenv("COMSPEC", "/bin/sh", 1);
  for (int sig : platform::failing_write_signals) {
    const std::string command = "kill -" + std::to_string(sig) + " $$; exit 0";
    EXPECT_EQ(run([&] { return platform::dos_run_command(command); }), 128 + sig) << sig;
  }
  unsetenv("COMSPEC");
  for (int sig : platform::stop_signals) std::signal(sig, SIG_DFL);
  for (int sig : platform::failing_write_signals) std::signal(sig, SIG_DFL);
}

TEST_F(Program, KeysFromAnInputThatHasEndedEndTheProgramInsteadOfWaitingForever) {
  std::FILE* err = std::tmpfile();
  pc.machine.err = err;
  pc.machine.keys_ended = true;
  EXPECT_EQ(run([] { return platform::dos_read_key(); }), 1);
  std::rewind(err);
  char text[80] = {};
  EXPECT_TRUE(std::fgets(text, sizeof text, err));
  EXPECT_STREQ(text, "no more keys: the standard input has ended\n");
  std::fclose(err);
}

}  // namespace
