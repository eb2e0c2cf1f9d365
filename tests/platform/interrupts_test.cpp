// The bus, the 8259 and the CPU's interrupt delivery.

#include <gtest/gtest.h>

#include <vector>

#include "platform/io_bus.h"
#include "platform/pc.h"
#include "platform/pic8259.h"
#include "tests/platform/manual_pc.h"

namespace {

using namespace platform_test;
namespace pic = platform::pic;

constexpr std::uint8_t bit(int line) { return static_cast<std::uint8_t>(1u << line); }

// ---------------------------------------------------------------- bus

TEST(IoBus, UnclaimedPortsFloatAndClaimedRangesAnswerOnlyForThemselves) {
  platform::IoBus bus;
  std::vector<std::pair<std::uint16_t, std::uint8_t>> writes;
  // The claim covers 0x330 and 0x331. A read answers with the port's low four bits, so each port
  // gives its own value, distinct from the floating bus.
  bus.claim(
      0x330, 2, [](std::uint16_t p) { return static_cast<std::uint8_t>(p & 0x0F); },
      [&](std::uint16_t p, std::uint8_t v) {
        writes.push_back({p, v});
      });

  EXPECT_EQ(bus.read(0x32F), platform::floating_bus);
  EXPECT_EQ(bus.read(0x330), 0x00);
  EXPECT_EQ(bus.read(0x331), 0x01);
  EXPECT_EQ(bus.read(0x332), platform::floating_bus);
  EXPECT_EQ(bus.read(0xFFFF), platform::floating_bus);

  // Writes outside the claim must vanish without reaching the handler. The one inside arrives with
  // its full port number, not an offset into the range.
  bus.write(0x332, 7);
  bus.write(0x000, 7);
  bus.write(0x331, 9);
  EXPECT_EQ(writes, (std::vector<std::pair<std::uint16_t, std::uint8_t>>{{0x331, 9}}));
}

TEST(IoBus, AMachineWithoutACardReadsTheFloatingBusAtTheCardsPorts) {
  ManualPc pc;
  pc.machine.outp(0x330, 0x3F);
  EXPECT_EQ(pc.machine.inp(0x330), 0xFF);
  EXPECT_EQ(pc.machine.inp(0x331), 0xFF);
}

// ---------------------------------------------------------------- 8259

TEST(Pic8259, StartsWithTheBiosMask) {
  platform::Pic8259 p;
  EXPECT_EQ(p.read_mask(), 0xB8);
  EXPECT_EQ(p.requests(), 0);
  EXPECT_EQ(p.in_service(), 0);
}

TEST(Pic8259, ARequestWaitsForItsMaskBitAndMovesToInServiceWhenTaken) {
  platform::Pic8259 p;
  p.write_mask(0xFF);
  p.raise(3);
  EXPECT_EQ(p.requests(), bit(3));
  EXPECT_FALSE(p.pending());

  p.write_mask(static_cast<std::uint8_t>(~bit(3)));
  ASSERT_EQ(p.pending(), 3);
  p.acknowledge(3);
  EXPECT_EQ(p.requests(), 0);
  EXPECT_EQ(p.in_service(), bit(3));
  EXPECT_FALSE(p.pending());
}

TEST(Pic8259, EdgesLatchOnceAndNothingIsDeliveredWhileALineIsInService) {
  platform::Pic8259 p;
  p.write_mask(0x00);
  p.raise(2);
  p.raise(2);  // a second edge before service is the same request
  p.acknowledge(2);
  EXPECT_EQ(p.requests(), 0);

  p.raise(2);  // a new edge while in service is latched for later
  p.raise(5);
  EXPECT_FALSE(p.pending());

  p.command(pic::eoi_nonspecific);
  EXPECT_EQ(p.in_service(), 0);
  EXPECT_EQ(p.pending(), 2) << "the lower line has the higher priority";
}

TEST(Pic8259, ANonSpecificEoiEndsTheHighestPriorityServiceOnly) {
  platform::Pic8259 p;
  p.write_mask(0x00);
  // Acknowledging directly puts two lines in service at once, a state that taking only pending
  // lines would not reach, as nothing is pending during a service.
  p.acknowledge(1);
  p.acknowledge(4);
  p.command(0x60);  // not a non-specific EOI
  EXPECT_EQ(p.in_service(), bit(1) | bit(4));
  p.command(pic::eoi_nonspecific);
  EXPECT_EQ(p.in_service(), bit(4));
  p.command(pic::eoi_nonspecific);
  EXPECT_EQ(p.in_service(), 0);
}

TEST(Pic8259, LinesOutsideTheControllerAreIgnored) {
  platform::Pic8259 p;
  for (int line : {-1, 8, 15}) p.raise(line);
  EXPECT_EQ(p.requests(), 0);
}

// ---------------------------------------------------------------- delivery

struct Delivery {
  int line;
  bool interrupts_on;  // the flag as the handler found it
  std::uint8_t in_service;
};
// Global because a vector holds a plain function, which can't capture the fixture.
std::vector<Delivery> deliveries;
// While false, a delivered line stays in service after its handler returns and holds back further
// deliveries.
bool handler_sends_eoi = true;

template <int Line>
void recording_handler() {
  platform::Machine& m = platform::machine();
  // Recorded before the EOI, which would clear the in-service bit.
  deliveries.push_back({Line, m.interrupts_enabled(), m.pic().in_service()});
  if (handler_sends_eoi) m.outp(pic::command_port, pic::eoi_nonspecific);
}

class Delivering : public ::testing::Test {
 protected:
  void SetUp() override {
    deliveries.clear();
    handler_sends_eoi = true;
    pc.machine.set_vector(pic::vector_base + 2, recording_handler<2>);
    pc.machine.set_vector(pic::vector_base + 5, recording_handler<5>);
    pc.machine.outp(pic::mask_port, 0x00);
  }
  std::vector<int> lines() const {
    std::vector<int> v;
    for (const Delivery& d : deliveries) v.push_back(d.line);
    return v;
  }
  ManualPc pc;
};

TEST_F(Delivering, AtOnceWhenTheLineRisesAsAnInterruptAndItsIret) {
  pc.machine.raise_irq(2);
  ASSERT_EQ(lines(), std::vector<int>{2});
  EXPECT_FALSE(deliveries[0].interrupts_on) << "the handler runs with interrupts off";
  EXPECT_EQ(deliveries[0].in_service, bit(2));
  EXPECT_TRUE(pc.machine.interrupts_enabled()) << "the flag is back after the handler";
  EXPECT_EQ(pc.machine.pic().in_service(), 0);
}

TEST_F(Delivering, WhenInterruptsAreEnabledAgain) {
  platform::disable_interrupts();
  pc.machine.raise_irq(2);
  // Gives the machine a chance to deliver, so that an empty list shows the flag held the request
  // back.
  pc.machine.step();
  EXPECT_TRUE(deliveries.empty());
  platform::enable_interrupts();
  EXPECT_EQ(lines(), std::vector<int>{2});
}

TEST_F(Delivering, WhenTheMaskIsOpened) {
  pc.machine.outp(pic::mask_port, bit(2));
  pc.machine.raise_irq(2);
  pc.machine.step();
  EXPECT_TRUE(deliveries.empty());
  // The port write itself brings the delivery; no step follows it.
  pc.machine.outp(pic::mask_port, 0x00);
  EXPECT_EQ(lines(), std::vector<int>{2});
}

TEST_F(Delivering, OnlyWhenNothingIsInServiceAndThenInPriorityOrder) {
  handler_sends_eoi = false;
  pc.machine.raise_irq(5);
  pc.machine.raise_irq(5);
  pc.machine.raise_irq(2);
  EXPECT_EQ(lines(), std::vector<int>{5}) << "line 5 is still in service";

  handler_sends_eoi = true;
  pc.machine.raise_irq(5);
  pc.machine.outp(pic::command_port, pic::eoi_nonspecific);
  EXPECT_EQ(lines(), (std::vector<int>{5, 2, 5}));
  EXPECT_EQ(pc.machine.pic().in_service(), 0);
}

// A handler that raises a line again is not re-entered: the next delivery
// comes after it has returned.
template <std::size_t Times>
void raising_handler() {
  static int depth = 0;
  platform::Machine& m = platform::machine();
  EXPECT_EQ(depth, 0) << "a handler never nests inside another";
  ++depth;
  deliveries.push_back({3, m.interrupts_enabled(), m.pic().in_service()});
  // With Times = 4, the first three calls find sizes 1, 2 and 3 and raise again; the fourth
  // doesn't, which ends the chain.
  if (deliveries.size() < Times) m.raise_irq(3);
  m.outp(pic::command_port, pic::eoi_nonspecific);
  // Lowered only after the EOI, when the new request is no longer held by the service, so a
  // delivery from inside that write would find depth at 1.
  --depth;
}

TEST_F(Delivering, AHandlerNeverNests) {
  pc.machine.set_vector(pic::vector_base + 3, raising_handler<4>);
  pc.machine.raise_irq(3);
  EXPECT_EQ(deliveries.size(), 4u);
}

TEST(BiosVectors, AcknowledgeEveryHardwareLine) {
  ManualPc pc;
  pc.machine.outp(pic::mask_port, 0x00);
  for (int line = 0; line < pic::lines; ++line) {
    SCOPED_TRACE(line);
    const auto before = pc.machine.interrupts_delivered();
    pc.machine.raise_irq(line);
    EXPECT_EQ(pc.machine.interrupts_delivered(), before + 1);
    // A line left in service would also block the next line's delivery in this loop.
    EXPECT_EQ(pc.machine.pic().in_service(), 0);
  }
}

}  // namespace
