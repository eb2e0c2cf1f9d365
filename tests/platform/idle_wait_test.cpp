// The machine's idle wait: a program that waits sleeps on what the host may
// bring (keys, MIDI bytes, a signal) for as long as nothing else is due, be it
// a device's next event or the next tick of a program that waits for one.

#include <gtest/gtest.h>
#include <poll.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/program.h"
#include "util/signal_wake.h"

namespace {

using platform::Micros;
using platform::never;

// A host's clock whose sleeps the test sees; a sleep with no end returns as if
// a descriptor had woken it.
class SleepRecorder final : public platform::Clock {
 public:
  struct Sleep {
    Micros until;
    std::vector<int> fds;
  };
  Micros now() override { return now_; }
  void port_access() override {}
  void idle_until(Micros until, const int* fds, int nfds) override {
    sleeps.push_back({until, std::vector<int>(fds, fds + nfds)});
    if (until != never && until > now_) now_ = until;
  }
  bool is_manual() const override { return false; }
  std::vector<Sleep> sleeps;
  Micros now_ = 0;
};

// Something beside the machine with a descriptor and, maybe, a time of its own.
struct Waker final : platform::Device {
  Waker(int fd, Micros next) : fd(fd), next(next) {}
  void catch_up(Micros) override {}
  Micros next_event() const override { return next; }
  int host_fd() const override { return fd; }
  int fd;
  Micros next;
};

bool readable(int fd) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, 0) > 0;
}

class IdleWait : public ::testing::Test {
 protected:
  IdleWait() : clock(new SleepRecorder), machine(std::unique_ptr<platform::Clock>(clock)), scope(machine) {
    EXPECT_TRUE(platform::open_signal_wake());
    clock->now_ = 1'000'000;
  }
  // The first sleep a wait loop of `turn`s comes to.
  SleepRecorder::Sleep first_sleep(const std::function<void()>& turn) {
    for (int i = 0; i < 1000 && clock->sleeps.empty(); ++i) turn();
    EXPECT_FALSE(clock->sleeps.empty()) << "the wait loop never slept";
    return clock->sleeps.empty() ? SleepRecorder::Sleep{} : clock->sleeps.front();
  }
  SleepRecorder* clock;
  platform::Machine machine;
  platform::MachineScope scope;
};

// No cap on the sleep: what wakes the machine is what it waits for.
TEST_F(IdleWait, SleepsOnTheHostsDescriptorsUntilTheNextThingToDo) {
  struct Case {
    const char* what;
    Micros device_next;  // relative to the start; never: nothing of its own
    Micros expected;     // relative to the start
  };
  const Case cases[] = {
      {"nothing due: the descriptors alone", never, never},
      {"a device's next event", 37'000, 37'000},
      {"a device's event far ahead", 3'600'000'000, 3'600'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    clock->sleeps.clear();
    const Micros start = clock->now_;
    Waker waker(7, c.device_next == never ? never : start + c.device_next);
    machine.attach(waker);
    const SleepRecorder::Sleep s = first_sleep([&] { machine.idle(); });
    EXPECT_EQ(s.until, c.expected == never ? never : start + c.expected);
    EXPECT_NE(std::find(s.fds.begin(), s.fds.end(), 7), s.fds.end()) << "the device's descriptor";
    EXPECT_NE(std::find(s.fds.begin(), s.fds.end(), platform::signal_wake_fd()), s.fds.end()) << "a signal's";
    waker.fd = -1;
    waker.next = never;
  }
}

// A program that reads the tick count until it changes sleeps to the next tick
// exactly, and sees it changed when it wakes.
TEST_F(IdleWait, AProgramWaitingForATickSleepsUntilThatTick) {
  constexpr Micros tick_start = 3'600'000'000;  // 01:00:00.000, where tick 65543 has begun
  machine.midnight_offset = tick_start + 10'000 - clock->now_;
  const std::uint32_t first = platform::bios_ticks();
  std::uint32_t last = first;
  const SleepRecorder::Sleep s = first_sleep([&] { last = platform::bios_ticks(); });
  EXPECT_EQ(first, 65543u);
  // Tick 65544 begins at 65544 * 65536 / 1193182 s, rounded up to the microsecond.
  EXPECT_EQ(machine.midnight_offset + s.until, 3'600'030'494u);
  EXPECT_EQ(last, first + 1) << "the read that slept sees the new tick";
}

// A signal that comes just before the machine goes to sleep ends the sleep at
// once, instead of when something else happens (which may be never).
TEST(SignalWake, ASignalJustBeforeTheSleepEndsItAtOnce) {
  ASSERT_TRUE(platform::open_signal_wake());
  platform::Machine m(std::make_unique<platform::RealClock>());
  platform::MachineScope scope(m);
  Waker late(-1, m.now() + 30'000'000);  // the sleep would otherwise last 30 s
  m.attach(late);
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 100; ++i) {
    platform::signal_wake();  // what a handler does
    m.idle();
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

// The wake is emptied when the machine wakes: the next sleep lasts its time
// rather than ending at once again and again.
TEST(SignalWake, IsEmptiedSoTheNextSleepIsNoBusyLoop) {
  ASSERT_TRUE(platform::open_signal_wake());
  platform::Machine m(std::make_unique<platform::RealClock>());
  platform::MachineScope scope(m);
  Waker soon(-1, m.now() + 200'000);
  m.attach(soon);
  platform::signal_wake();
  int turns = 0;
  while (m.now() < soon.next) {
    m.idle();
    ++turns;
  }
  EXPECT_LT(turns, 1000) << "a busy loop would turn far more often in 200 ms";
  EXPECT_FALSE(readable(platform::signal_wake_fd()));
}

TEST(SignalWake, TheStopSignalsWakeTheMachine) {
  platform::install_signal_handlers();
  std::raise(SIGTERM);
  EXPECT_TRUE(readable(platform::signal_wake_fd()));
  EXPECT_THROW(platform::check_stop_request(), platform::ProgramExit);
  platform::drain_signal_wake();
}

// A counted wait on the real clock brings the devices up to date less often
// than it reads the port, yet sees the port change once a device changes it.
TEST(CountedWait, SeesAPortChangeADeviceMakesWhileItPolls) {
  platform::Machine m(std::make_unique<platform::RealClock>());
  platform::MachineScope scope(m);
  struct Flag final : platform::Device {
    explicit Flag(Micros at) : at(at) {}
    void catch_up(Micros now) override { up = up || now >= at; }
    Micros at;
    bool up = false;
  } flag(m.now() + 20'000);
  m.attach(flag);
  constexpr std::uint16_t port = 0x300;
  m.bus().claim(
      port, 1, [&](std::uint16_t) { return std::uint8_t{flag.up}; }, [](std::uint16_t, std::uint8_t) {});
  while (m.inp(port) == 0 && m.now() < flag.at + 10'000'000) {}
  EXPECT_GE(m.now(), flag.at);
  EXPECT_LT(m.now(), flag.at + 1'000'000) << "the change is seen at once, not seconds later";
}

}  // namespace
