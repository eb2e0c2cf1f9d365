// The MPU-401 driver against the card model, with faults given to the card.

#include "driver/mpu401_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "platform/pc.h"
#include "platform/pic8259.h"
#include "tests/driver/driver_pc.h"

namespace {

using namespace driver_test;
using platform::Mpu401Faults;
using platform::Mpu401Jumpers;

std::uint8_t imr(platform::Machine& m) { return m.pic().read_mask(); }

// Takes the whole vector table, so a test also notices a write to a vector other than the line's
// own. The index is wider than a byte because an eight-bit counter would wrap from 255 to 0 and
// never reach 256.
std::array<platform::Vector, 256> all_vectors(platform::Machine& m) {
  std::array<platform::Vector, 256> v{};
  for (std::size_t n = 0; n < v.size(); ++n) v[n] = m.get_vector(static_cast<std::uint8_t>(n));
  return v;
}

// Each of these helpers starts from default faults and sets one field, so a case that uses it has
// a single thing wrong with the card.
Mpu401Faults stuck_transmitter() {
  Mpu401Faults f;
  f.transmitter_stuck = true;
  return f;
}
Mpu401Faults no_acknowledge() {
  Mpu401Faults f;
  f.never_acknowledges = true;
  return f;
}
Mpu401Faults version_byte(std::uint8_t v) {
  Mpu401Faults f;
  f.version = v;
  return f;
}

// What a card in intelligent mode answers on the data port to a command.
std::optional<std::uint8_t> card_answer(platform::Machine& m, std::uint8_t command) {
  // This goes to the ports directly, past the driver, so it works while the driver is closed and
  // leaves the driver's state alone. The same offset takes the command when written and gives the
  // status when read. Reading the data port takes the answer away, so it does not later look like
  // a received byte.
  m.outp(port + mpu::status_offset, command);
  if (m.inp(port + mpu::status_offset) & mpu::status_rx_empty) return std::nullopt;
  return m.inp(port);
}

// ---------------------------------------------------------------- open and close

using OpenClose = CardPc;

// The line's mask bit goes back to what the open found, whichever it was.
TEST_F(OpenClose, HooksTheLineWhileOpenAndGivesEverythingBack) {
  const platform::Vector found = machine_.get_vector(vector);
  // 0xB8 has bit 2 clear and 0xBC has it set, so the line is found once open and once masked.
  // While the driver is open both rounds must read 0xB8; after the close the second must read 0xBC
  // again, which a close that simply masks or unmasks the line would get wrong in one of the
  // rounds.
  for (std::uint8_t before : {std::uint8_t{0xB8}, std::uint8_t{0xB8 | line_bit}}) {
    SCOPED_TRACE("mask before open " + std::to_string(before));
    machine_.outp(platform::pic::mask_port, before);

    ASSERT_EQ(mpu_open(port, line), 1);
    EXPECT_TRUE(mpu_is_open());
    EXPECT_NE(machine_.get_vector(vector), found);
    EXPECT_EQ(imr(machine_), before & ~line_bit) << "only the line is unmasked";
    EXPECT_TRUE(platform::interrupts_enabled());
    EXPECT_EQ(mpu_count(), 0) << "the version byte is not left in the ring";

    mpu_close();
    EXPECT_FALSE(mpu_is_open());
    EXPECT_EQ(machine_.get_vector(vector), found);
    EXPECT_EQ(imr(machine_), before);
  }
}

TEST_F(OpenClose, DropsWhatArrivesUntilAHandlerIsInstalled) {
  ASSERT_EQ(mpu_open(port, line), 1);
  // The byte is placed at the card without using the cable, and the step lets the machine deliver
  // its interrupt. The count stays 0 because the open leaves a handler that ignores bytes.
  card_.inject_received(0x90);
  machine_.step();
  EXPECT_EQ(mpu_count(), 0);

  mpu_set_handler(mpu_queue_byte);
  card_.inject_received(0x91);
  machine_.step();
  EXPECT_EQ(mpu_get(), 0x91);
}

TEST_F(OpenClose, OpensACardLeftInUartModeAndResetsItOnClose) {
  // A program that ended without closing left the card passing MIDI bytes.
  ASSERT_EQ(card_answer(machine_, mpu::cmd_uart), mpu::ack);
  // Without this check the open below could pass on a card that was in intelligent mode from the
  // start.
  ASSERT_TRUE(card_.uart_mode());

  ASSERT_EQ(mpu_open(port, line), 1);
  EXPECT_FALSE(card_.uart_mode());
  mpu_set_handler(mpu_queue_byte);
  // The card goes back to UART mode, this time through the driver, so that the close has a mode to
  // undo.
  ASSERT_EQ(mpu_command(mpu::cmd_uart), 1);
  mpu_close();
  EXPECT_FALSE(card_.uart_mode());
  EXPECT_EQ(card_answer(machine_, mpu::cmd_version), mpu::ack) << "intelligent mode again after close";
}

TEST_F(OpenClose, ASecondOpenOnlyDropsTheHandler) {
  ASSERT_EQ(mpu_open(port, line), 1);
  mpu_set_handler(mpu_queue_byte);
  const platform::Vector hooked = machine_.get_vector(vector);
  const std::uint8_t mask = imr(machine_);
  // The clock is driven by the machine, and the test takes an unchanged time as the sign that no
  // port was accessed.
  const Micros t = now();

  EXPECT_EQ(mpu_open(0x300, 5), 1);
  EXPECT_EQ(now(), t) << "no port was touched";
  EXPECT_EQ(machine_.get_vector(vector), hooked);
  EXPECT_EQ(machine_.get_vector(0x08 + 5), machine_.get_vector(0x08 + 6)) << "line 5 left as the BIOS's";
  EXPECT_EQ(imr(machine_), mask);
  EXPECT_TRUE(mpu_is_open());

  card_.inject_received(0x90);
  machine_.step();
  EXPECT_EQ(mpu_count(), 0) << "the handler is mpu_ignore_byte again";
}

TEST_F(OpenClose, ACloseWhileClosedTouchesNothing) {
  // UART mode is set behind the driver's back. A reset sent by the close would end it, which makes
  // an unwanted reset visible.
  ASSERT_EQ(card_answer(machine_, mpu::cmd_uart), mpu::ack);
  const auto vectors = all_vectors(machine_);
  const std::uint8_t mask = imr(machine_);
  const Micros t = now();

  mpu_close();
  EXPECT_EQ(now(), t) << "no port was touched";
  EXPECT_EQ(all_vectors(machine_), vectors);
  EXPECT_EQ(imr(machine_), mask);
  EXPECT_TRUE(card_.uart_mode()) << "the card got no reset";
}

TEST_F(OpenClose, ALineOutsideTheFirstControllerIsRefusedUntouched) {
  const auto vectors = all_vectors(machine_);
  const std::uint8_t mask = imr(machine_);
  for (std::uint16_t irq : {8, 9, 15, 0xFF, 0xFFFF}) {
    SCOPED_TRACE("line " + std::to_string(irq));
    const Micros t = now();
    EXPECT_EQ(mpu_open(port, irq), 0);
    EXPECT_FALSE(mpu_is_open());
    EXPECT_EQ(now(), t) << "no port was touched";
    EXPECT_EQ(all_vectors(machine_), vectors);
    EXPECT_EQ(imr(machine_), mask);
  }
}

// A line shared with other hardware: an interrupt with nothing from the card
// goes on to the handler that was there before, which acknowledges it itself.
int earlier_handler_calls = 0;
// A vector is set to a plain function, which can capture nothing, so the count lives in a global
// and the test zeroes it before use.
void earlier_handler() {
  ++earlier_handler_calls;
  platform::outp(platform::pic::command_port, platform::pic::eoi_nonspecific);
}

TEST_F(OpenClose, AnInterruptThatIsNotTheCardsGoesToTheEarlierHandler) {
  earlier_handler_calls = 0;
  machine_.set_vector(vector, earlier_handler);
  ASSERT_EQ(mpu_open(port, line), 1);
  mpu_set_handler(mpu_queue_byte);
  // The open may itself cause calls, so the checks below count from here and not from zero.
  const int during_open = earlier_handler_calls;

  // The line is raised with no byte at the card, as a device sharing the line would do it.
  machine_.raise_irq(line);
  EXPECT_EQ(earlier_handler_calls, during_open + 1);
  // An interrupt still in service would hold back its own line and those of lower priority, so the
  // end-of-interrupt must have been given by the time the chain returns.
  EXPECT_EQ(machine_.pic().in_service(), 0);

  // The opposite case: the byte is the card's, so the driver handles the interrupt itself and the
  // earlier handler's count stays put.
  card_.inject_received(0x42);
  machine_.step();
  EXPECT_EQ(earlier_handler_calls, during_open + 1);
  EXPECT_EQ(mpu_get(), 0x42);

  mpu_close();
  EXPECT_EQ(machine_.get_vector(vector), &earlier_handler);
}

// ---------------------------------------------------------------- failed opens

struct OpenFault {
  // Shown in failure output and also turned into the test's name, so two rows must still differ
  // once spaces and punctuation are taken out.
  const char* what;
  std::optional<Mpu401Jumpers> card;  // nullopt: no card at all
  // Not looked at when the row has no card.
  Mpu401Faults faults;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's text in place of its raw
// bytes.
void PrintTo(const OpenFault& f, std::ostream* os) { *os << f.what; }

const OpenFault open_faults[] = {
    {"no card", std::nullopt, {}},
    {"the card at another port", Mpu401Jumpers{0x300, line}, {}},
    {"the card on a masked line", Mpu401Jumpers{port, 5}, {}},
    {"the card on an open line with the BIOS's vector", Mpu401Jumpers{port, 6}, {}},
    {"a version byte of 0xFF", Mpu401Jumpers{}, version_byte(0xFF)},
    {"a transmitter that never frees", Mpu401Jumpers{}, stuck_transmitter()},
    {"commands never acknowledged", Mpu401Jumpers{}, no_acknowledge()},
};

// Built on the PC without a card, because each row decides whether there is one and how it is
// jumpered.
class FailedOpen : public BarePc, public ::testing::WithParamInterface<OpenFault> {};

TEST_P(FailedOpen, GivesZeroAndLeavesTheMachineAsFound) {
  if (GetParam().card) add_card(*GetParam().card).faults = GetParam().faults;
  const auto vectors = all_vectors(machine_);
  // The second round also shows that a failed open leaves the driver able to try again.
  for (std::uint8_t before : {std::uint8_t{0xB8}, std::uint8_t{0xB8 | line_bit}}) {
    SCOPED_TRACE("mask before open " + std::to_string(before));
    machine_.outp(platform::pic::mask_port, before);
    const Micros t = now();

    EXPECT_EQ(mpu_open(port, line), 0);
    EXPECT_FALSE(mpu_is_open());
    EXPECT_EQ(all_vectors(machine_), vectors);
    EXPECT_EQ(imr(machine_), before);
    EXPECT_TRUE(platform::interrupts_enabled());
    EXPECT_EQ(mpu_count(), 0);
    EXPECT_LT(now() - t, 1'000'000u) << "every wait is a bounded count of reads";
  }
}

// GoogleTest allows only letters, digits and underscores in these names, so "no card" becomes
// "nocard".
INSTANTIATE_TEST_SUITE_P(Faults, FailedOpen, ::testing::ValuesIn(open_faults), [](const auto& info) {
  std::string name;
  // The cast below matters because isalnum is undefined for a negative char.
  for (const char* c = info.param.what; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
});

// ---------------------------------------------------------------- commands and data

using Commands = CardPc;

// Whatever the card does, a command gives the caller back the interrupt flag
// it had.
TEST_F(Commands, ResultAndInterruptFlagForEachWayACommandCanGo) {
  struct Case {
    const char* what;
    Mpu401Faults faults;
    std::int16_t result;
  };
  // No open comes before these commands, so they run against the port the driver has after its
  // reset.
  const Case cases[] = {
      {"acknowledged", {}, 1},
      {"never acknowledged", no_acknowledge(), 0},
      {"transmitter never frees", stuck_transmitter(), 0},
  };
  for (const Case& c : cases) {
    // Both states are tried because a command that simply enabled interrupts at its end would pass
    // the first and fail the second.
    for (bool enabled : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (enabled ? ", interrupts on" : ", interrupts off"));
      card_.faults = c.faults;
      enabled ? platform::enable_interrupts() : platform::disable_interrupts();
      const Micros t = now();
      EXPECT_EQ(mpu_command(mpu::cmd_reset), c.result);
      EXPECT_EQ(platform::interrupts_enabled(), enabled);
      EXPECT_LT(now() - t, 1'000'000u);
    }
  }
  // The last round leaves interrupts off.
  platform::enable_interrupts();
}

TEST_F(Commands, AStuckTransmitterKeepsCommandsAndDataFromTheCard) {
  card_.faults.transmitter_stuck = true;
  EXPECT_EQ(mpu_command(mpu::cmd_uart), 0);
  // A result of 0 alone would not show this: the driver could give up and still have written the
  // command.
  EXPECT_FALSE(card_.uart_mode()) << "the command was not written";

  // The fault is lifted just long enough to put the card into UART mode by a direct port write,
  // then set again so that mpu_put meets the stuck transmitter.
  card_.faults.transmitter_stuck = false;
  ASSERT_EQ(card_answer(machine_, mpu::cmd_uart), mpu::ack);
  card_.faults.transmitter_stuck = true;
  const Micros t = now();
  EXPECT_EQ(mpu_put(0x90), 0);
  EXPECT_LT(now() - t, 1'000'000u);
}

// In UART mode the card acknowledges nothing, so only a 0xFE from the cable
// can end the wait; the bytes before it reach the handler in order.
TEST_F(Commands, BytesArrivingWhileACommandWaitsReachTheHandlerAndFEIsItsAck) {
  ASSERT_EQ(mpu_open(port, line), 1);
  mpu_set_handler(mpu_queue_byte);
  ASSERT_EQ(mpu_command(mpu::cmd_uart), 1);

  // The third byte is the one taken as the acknowledge. 0x90 and 0x3C come during the wait; 0x40
  // comes one wire time after it and is ordinary data again, so three bytes reach the ring and the
  // 0xFE does not.
  peer_.send_from(now(), {0x90, 0x3C, mpu::ack, 0x40});
  EXPECT_EQ(mpu_command(mpu::cmd_uart), 1);
  EXPECT_TRUE(platform::interrupts_enabled());
  EXPECT_EQ(take(3), (Bytes{0x90, 0x3C, 0x40}));
  EXPECT_EQ(mpu_get(), -1);
}

TEST_F(Commands, AByteWaitingAtTheCardWithInterruptsOffGoesToTheHandlerBeforeTheAck) {
  ASSERT_EQ(mpu_open(port, line), 1);
  mpu_set_handler(mpu_queue_byte);
  // With interrupts off the handler cannot be reached through the vector, so the command's own
  // wait has to read 0x42 and pass it on before it finds the acknowledge.
  platform::disable_interrupts();
  card_.inject_received(0x42);
  EXPECT_EQ(mpu_command(mpu::cmd_uart), 1);
  EXPECT_FALSE(platform::interrupts_enabled());
  EXPECT_EQ(mpu_count(), 1);
  EXPECT_EQ(mpu_get(), 0x42);
}

TEST_F(Commands, DataBytesReachTheCableInOrderAtTheWireRate) {
  ASSERT_EQ(mpu_open(port, line), 1);
  mpu_set_handler(mpu_queue_byte);
  ASSERT_EQ(mpu_command(mpu::cmd_uart), 1);

  // More than the card's FIFO holds: mpu_put waits for room.
  Bytes sent;
  for (int i = 0; i < 3 * static_cast<int>(platform::card::tx_fifo_bytes); ++i) {
    sent.push_back(static_cast<std::uint8_t>(i * 5));
    // Turning interrupts off before each byte shows that mpu_put does not enable them, even when
    // it has to wait for room.
    platform::disable_interrupts();
    ASSERT_EQ(mpu_put(sent.back()), 1) << "byte " << i;
    EXPECT_FALSE(platform::interrupts_enabled()) << "mpu_put leaves the flag alone";
    platform::enable_interrupts();
  }
  // mpu_put returns once the card has the byte, so the last ones may still be in the FIFO and need
  // time to reach the cable.
  machine_.settle(1'000'000);
  EXPECT_EQ(peer_.received_bytes(), sent);
  for (std::size_t k = 1; k < peer_.received.size(); ++k)
    ASSERT_GE(peer_.received[k].at - peer_.received[k - 1].at, platform::midi_wire::byte_time);
}

// ---------------------------------------------------------------- receive ring

using Ring = CardPc;

TEST_F(Ring, ReceivedBytesComeThroughTheInterruptInArrivalOrder) {
  ASSERT_EQ(mpu_open(port, line), 1);
  mpu_set_handler(mpu_queue_byte);
  ASSERT_EQ(mpu_command(mpu::cmd_uart), 1);

  // More than the card itself holds, so the interrupt must keep up.
  Bytes sent;
  // The pattern repeats after 253 bytes, not 256, so a slip of 256 shows: byte 256 is 3, not 0.
  for (int i = 0; i < 600; ++i) sent.push_back(static_cast<std::uint8_t>(i % 253));
  peer_.send_from(now(), sent);
  EXPECT_EQ(take(sent.size()), sent);
  EXPECT_EQ(card_.receive_overruns(), 0u);

  // A burst waiting at the card all at once: one byte per interrupt, all of them.
  for (std::uint8_t b : {0x11, 0x22, 0x33}) card_.inject_received(b);
  machine_.step();
  EXPECT_EQ(mpu_count(), 3);
  EXPECT_EQ(take(3), (Bytes{0x11, 0x22, 0x33}));
}

// A receiver takes one byte a turn of its wait loop. What the card hands on at
// once (a batch, or the burst after a stall) is all taken before the machine
// lets time pass: a sleep in the middle of it would leave the ring to fill.
TEST_F(Ring, AWaitLoopTakesAWholeBurstBeforeTheMachineSleeps) {
  ASSERT_EQ(mpu_open(port, line), 1);
  mpu_set_handler(mpu_queue_byte);
  ASSERT_EQ(mpu_command(mpu::cmd_uart), 1);
  Bytes sent(400);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 3);
  peer_.send_from(now(), sent);
  clock_->advance(1'000'000);  // the program did not run for a second
  const Micros resumed = now();
  Bytes got;
  std::size_t before_a_wire_time = 0;
  // The deadline ends the loop if bytes were lost, and the comparison below then reports what is
  // lacking.
  while (got.size() < sent.size() && now() < resumed + 1'000'000) {
    // Idling before each read, with bytes possibly still in the ring, is the case under test: idle
    // must not sleep while there is more to take.
    machine_.idle();
    const std::int16_t b = mpu_get();
    if (b < 0) continue;
    got.push_back(static_cast<std::uint8_t>(b));
    // A byte counted here was read before one wire time had passed since the stall, so it came
    // from the backlog.
    if (now() < resumed + platform::midi_wire::byte_time) ++before_a_wire_time;
  }
  EXPECT_EQ(got, sent);
  EXPECT_GE(before_a_wire_time, platform::card::rx_burst_bytes) << "the burst, taken before any sleep";
}

// Bytes come back as 0 to 255, so minus one cannot be mistaken for a received 0xFF.
TEST_F(Ring, EmptyGivesMinusOne) { EXPECT_EQ(mpu_get(), -1); }

// Both positions pass the ring's last byte and go on at its first.
TEST_F(Ring, HoldsAFullRingInOrderFromAnyStartingPlace) {
  for (int start : {0, 1, 700, mpu::ring_bytes - 1}) {
    SCOPED_TRACE("start " + std::to_string(start));
    mpu_flush();
    // Writing and reading the same number of bytes moves both positions on and leaves the ring
    // empty.
    for (int i = 0; i < start; ++i) mpu_queue_byte(0xEE);
    for (int i = 0; i < start; ++i) ASSERT_EQ(mpu_get(), 0xEE);

    for (int i = 0; i < mpu::ring_bytes; ++i) mpu_queue_byte(static_cast<std::uint8_t>(i % 251));
    // The ring uses its whole size, so a full ring must not be taken for an empty one although the
    // two positions meet in both cases.
    EXPECT_EQ(mpu_count(), mpu::ring_bytes);
    for (int i = 0; i < mpu::ring_bytes; ++i) ASSERT_EQ(mpu_get(), i % 251) << "byte " << i;
    EXPECT_EQ(mpu_get(), -1);
  }
}

TEST_F(Ring, AFullRingDropsTheNewestBytesAndGivesNoneTwice) {
  // Ten bytes more than fit: the count must stop at the ring's size, and the reads below must give
  // the oldest bytes, not the last ten.
  for (int i = 0; i < mpu::ring_bytes + 10; ++i) {
    mpu_queue_byte(static_cast<std::uint8_t>(i % 251));
    ASSERT_LE(mpu_count(), mpu::ring_bytes);
  }
  for (int i = 0; i < mpu::ring_bytes; ++i) ASSERT_EQ(mpu_get(), i % 251) << "byte " << i;
  EXPECT_EQ(mpu_get(), -1);
  EXPECT_EQ(mpu_count(), 0);

  mpu_queue_byte(0x77);
  EXPECT_EQ(mpu_get(), 0x77) << "the ring works on after an overflow";
}

TEST_F(Ring, FlushEmptiesIt) {
  for (std::uint8_t b : {1, 2, 3}) mpu_queue_byte(b);
  // One read before the flush puts the two positions apart from where they began.
  ASSERT_EQ(mpu_get(), 1);
  mpu_flush();
  EXPECT_EQ(mpu_count(), 0);
  EXPECT_EQ(mpu_get(), -1);
  mpu_queue_byte(4);
  EXPECT_EQ(mpu_get(), 4);
}

TEST_F(Ring, GetFlushAndSetHandlerLeaveInterruptsEnabled) {
  const std::pair<const char*, std::function<void()>> operations[] = {
      {"mpu_get", [] { EXPECT_EQ(mpu_get(), 9); }},
      {"mpu_flush", [] { mpu_flush(); }},
      {"mpu_set_handler", [] { mpu_set_handler(mpu_queue_byte); }},
  };
  for (const auto& [name, operation] : operations) {
    SCOPED_TRACE(name);
    mpu_flush();
    mpu_queue_byte(9);
    // Unlike mpu_command and mpu_put, these three turn interrupts on even for a caller that had
    // them off. Code that needs them off must turn them off again after such a call.
    platform::disable_interrupts();
    operation();
    EXPECT_TRUE(platform::interrupts_enabled());
  }
}

// The handler stays installed across a close, and the ring keeps its bytes.
TEST_F(Ring, KeepsItsBytesAcrossAClose) {
  ASSERT_EQ(mpu_open(port, line), 1);
  mpu_set_handler(mpu_queue_byte);
  card_.inject_received(0x55);
  // The byte must be in the ring before the close; until the interrupt runs it is still at the
  // card.
  machine_.step();
  mpu_close();
  EXPECT_EQ(mpu_get(), 0x55);
}

}  // namespace
