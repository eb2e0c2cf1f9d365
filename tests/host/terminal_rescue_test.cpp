/*
 * Checks that a guard's handlers for crashes and uncaught exceptions are in place while it lives,
 * and that afterwards the earlier ones return unless somebody has replaced the guard's own. These
 * handlers belong to the whole process, so the fixture saves and restores them around its tests,
 * and the exit() test runs in a forked child that reports through a pipe.
 */
#include "host/terminal/terminal_rescue.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <exception>
#include <memory>

namespace platform {
namespace {

extern "C" void first_handler(int) {}
extern "C" void someone_elses_handler(int) {}
void first_terminate() { std::abort(); }
void someone_elses_terminate() { std::abort(); }

void (*handler_of(int sig))(int) {
  struct sigaction now {};
  sigaction(sig, nullptr, &now);
  return now.sa_handler;
}

void set_handler(int sig, void (*handler)(int)) {
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  sigaction(sig, &sa, nullptr);
}

// The test runner's own handlers, back after each test.
class RescueHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    // The whole sigaction is kept, flags and mask too. A test that changes another signal has to
    // add it to signals and enlarge kept_ to match.
    for (std::size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], nullptr, &kept_[i]);
    kept_terminate_ = std::get_terminate();
  }
  void TearDown() override {
    for (std::size_t i = 0; i < signals.size(); ++i) sigaction(signals[i], &kept_[i], nullptr);
    std::set_terminate(kept_terminate_);
  }
  static constexpr std::array<int, 2> signals{SIGSEGV, SIGFPE};

 private:
  std::array<struct sigaction, 2> kept_{};
  std::terminate_handler kept_terminate_ = nullptr;
};

TEST_F(RescueHandlers, WhenItGoesOnlyItsOwnHandlersArePutBack) {
  set_handler(SIGSEGV, first_handler);
  set_handler(SIGFPE, first_handler);
  std::set_terminate(first_terminate);
  {
    TerminalRescue rescue(-1, [] {});
    // Without these checks a guard that installed nothing would still pass the SIGFPE check below.
    ASSERT_NE(handler_of(SIGSEGV), first_handler);
    ASSERT_NE(handler_of(SIGFPE), first_handler);
    ASSERT_NE(std::get_terminate(), first_terminate);
    // Someone else takes over the segmentation fault and the uncaught exception.
    set_handler(SIGSEGV, someone_elses_handler);
    std::set_terminate(someone_elses_terminate);
  }
  EXPECT_EQ(handler_of(SIGSEGV), someone_elses_handler) << "set since: it stays";
  EXPECT_EQ(std::get_terminate(), someone_elses_terminate) << "set since: it stays";
  EXPECT_EQ(handler_of(SIGFPE), first_handler) << "still ours: the one before comes back";

  // With nothing set since, the terminate handler before comes back too.
  std::set_terminate(first_terminate);
  {
    TerminalRescue rescue(-1, [] {});
  }
  EXPECT_EQ(std::get_terminate(), first_terminate);
}

TEST_F(RescueHandlers, TheHandlersStandUntilTheLastGuardGoes) {
  set_handler(SIGFPE, first_handler);
  auto outer = std::make_unique<TerminalRescue>(-1, [] {});
  {
    // The inner guard's end must not bring first_handler back while outer still needs the
    // handlers.
    TerminalRescue inner(-1, [] {});
  }
  EXPECT_NE(handler_of(SIGFPE), first_handler);
  outer.reset();
  EXPECT_EQ(handler_of(SIGFPE), first_handler);
}

// At exit() a living guard gives its terminal back; one that has gone gives
// nothing back, since what it would restore is gone with it.
TEST(TerminalRescueAtExit, OnlyALivingGuardRestores) {
  for (bool gone : {false, true}) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(out[0]);
      // std::exit destroys no local objects, so the byte cannot come from the unique_ptr's
      // destructor and has to come from work done at exit.
      auto rescue = std::make_unique<TerminalRescue>(-1, [&] { (void)!write(out[1], "r", 1); });
      if (gone) rescue.reset();
      std::exit(0);
    }
    // The parent's copy of the write end has to go, or read would wait for ever when the child
    // writes nothing, instead of returning 0.
    close(out[1]);
    char buf[8];
    ssize_t n = read(out[0], buf, sizeof buf);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << gone;
    if (gone) {
      EXPECT_EQ(n, 0);
    } else {
      EXPECT_EQ(n, 1);
    }
  }
}

}  // namespace
}  // namespace platform
