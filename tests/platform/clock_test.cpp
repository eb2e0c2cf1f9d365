// Machine time: the manual clock, delays, the BIOS tick count and the time limit.

#include <gtest/gtest.h>
#include <sys/prctl.h>

#include <stdexcept>

#include "platform/pc.h"
#include "tests/platform/manual_pc.h"

namespace {

using namespace platform_test;

constexpr Micros second = 1'000'000;
constexpr Micros day = 86'400 * second;

TEST(ManualClock, EveryPortAccessCostsASliceSoCountedWaitsSpanTime) {
  ManualPc pc;
  const Micros t = pc.machine.now();
  for (int i = 0; i < 1000; ++i) (void)platform::inp(0x331);
  platform::outp(0x330, 0);
  EXPECT_EQ(pc.machine.now() - t, 1001u);
}

TEST(Delays, LetExactlyTheirTimePass) {
  ManualPc pc;
  Micros t = pc.machine.now();
  platform::delay_ms(5);
  EXPECT_EQ(pc.machine.now() - t, 5000u);
  t = pc.machine.now();
  platform::delay_us(320);
  EXPECT_EQ(pc.machine.now() - t, 320u);
}

// Pauses paced from their start, on a host whose every sleep ends 100 us late:
// each pause ends where the count puts it, so no message grows by more than
// one late wake-up; after a stall the count starts anew, and the pause after it
// is still at least half a pause.
TEST(Pacer, CountsFromItsStartSoLateWakeUpsDoNotAddUp) {
  ManualPc pc;
  constexpr Micros late = 100, pause = 320;
  pc.clock->set_oversleep(late);
  platform::Pacer pacer;
  const Micros start = pc.machine.now();
  for (Micros k = 1; k <= 50; ++k) {
    pacer.pause_us(pause);
    ASSERT_GE(pc.machine.now(), start + k * pause) << "pause " << k;
    ASSERT_LE(pc.machine.now(), start + k * pause + late) << "pause " << k;
  }
  pc.clock->advance(10 * pause);  // the process was stopped
  Micros t = pc.machine.now();
  pacer.pause_us(pause);
  EXPECT_GE(pc.machine.now() - t, pause / 2) << "a stall is not made up";
  t = pc.machine.now() - late;
  for (Micros k = 1; k <= 5; ++k) {
    pacer.pause_us(pause);
    EXPECT_LE(pc.machine.now(), t + k * pause + late) << "counted anew from the pause after the stall";
  }
}

// While a pacer lives the host's timer slack is low; after it, as it was.
TEST(Pacer, AsksTheHostForPreciseSleepsAndGivesTheSlackBack) {
  const long before = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
  platform::Machine m(std::make_unique<platform::RealClock>());
  platform::MachineScope scope(m);
  {
    platform::Pacer outer;
    platform::Pacer inner;
    EXPECT_LT(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
  }
  EXPECT_EQ(prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0), before);
}

TEST(BiosTicks, CountAbout18Point2ASecondFromMidnight) {
  struct Case {
    Micros since_midnight;
    std::uint32_t ticks;
  };
  const Case cases[] = {
      {0, 0},
      {1 * second, 18},
      {10 * second, 182},
      {3600 * second, 65543},
      {43'200 * second + second / 2, 786530},
      {day - second / 2, 1573033},
      {day + 10 * second, 182},  // the next day starts again at 0
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.since_midnight);
    ManualPc pc;
    pc.machine.midnight_offset = c.since_midnight;
    EXPECT_EQ(platform::bios_ticks(), c.ticks);
  }
}

TEST(BiosTicks, ReturnToZeroAtMidnightAndNeverReachADaysCount) {
  ManualPc pc;
  pc.machine.midnight_offset = day - second;
  std::uint32_t last = platform::bios_ticks();
  bool wrapped = false;
  while (pc.machine.now() < 2 * second) {
    const std::uint32_t t = platform::bios_ticks();
    ASSERT_LT(t, platform::bios::ticks_per_day);
    if (t < last) {
      EXPECT_FALSE(wrapped) << "only one midnight";
      EXPECT_EQ(t, 0u) << "the count starts again at 0";
      wrapped = true;
    }
    last = t;
    platform::delay_ms(1);
  }
  EXPECT_TRUE(wrapped);
  EXPECT_EQ(last, 18u);
}

TEST(TimeLimit, AWaitThatNeverEndsFailsInsteadOfHanging) {
  ManualPc pc;
  pc.machine.set_time_limit(pc.machine.now() + 10'000);
  EXPECT_THROW(
      {
        while (platform::inp(0x331) & 0x80) {}
      },
      std::runtime_error);
}

}  // namespace
