// The MPU-401 card model as a driver sees it through its two ports and its line.

#include "platform/mpu401_card.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/pic8259.h"
#include "tests/platform/manual_pc.h"

namespace {

using namespace platform_test;
using platform::midi_wire::byte_time;

constexpr std::uint16_t data_port = 0x330;
constexpr std::uint16_t status_port = data_port + mpu::status_offset;
constexpr int line = 2;

class Card : public ::testing::Test {
 protected:
  Card()
      : card(pc.machine.install(std::make_unique<platform::Mpu401Card>(pc.machine, platform::Mpu401Jumpers{}, &peer))) {
  }

  std::uint8_t status() { return pc.machine.inp(status_port); }
  bool has_byte() { return !(status() & mpu::status_rx_empty); }
  // Sends a command and gives back everything the card answers.
  Bytes command(std::uint8_t c) {
    pc.machine.outp(status_port, c);
    Bytes answer;
    while (has_byte()) answer.push_back(pc.machine.inp(data_port));
    return answer;
  }
  void to_uart() { ASSERT_EQ(command(mpu::cmd_uart), Bytes{mpu::ack}); }
  // Writes as a driver does: each byte once the card has room.
  void put(std::uint8_t b) {
    while (status() & mpu::status_tx_full) {}
    pc.machine.outp(data_port, b);
  }
  Bytes on_cable() const {
    Bytes v;
    for (const auto& a : peer.received) v.push_back(a.byte);
    return v;
  }

  RecordingPeer peer;  // outlives the card that holds it
  ManualPc pc;
  platform::Mpu401Card& card;
};

TEST_F(Card, AnswersEachCommandInIntelligentMode) {
  struct Case {
    std::uint8_t command;
    Bytes answer;
  };
  const Case cases[] = {
      {mpu::cmd_reset, {mpu::ack}},
      {mpu::cmd_version, {mpu::ack, platform::card::version}},
      {0x8A, {mpu::ack}},  // any other command is acknowledged too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.command));
    EXPECT_EQ(command(c.command), c.answer);
    EXPECT_FALSE(card.uart_mode());
  }
}

TEST_F(Card, InUartModeTakesOnlyAResetAndAcknowledgesNothing) {
  EXPECT_EQ(command(mpu::cmd_uart), Bytes{mpu::ack});
  EXPECT_TRUE(card.uart_mode());
  for (std::uint8_t c : {mpu::cmd_version, mpu::cmd_uart, std::uint8_t{0x8A}}) {
    EXPECT_EQ(command(c), Bytes{}) << int{c};
    EXPECT_TRUE(card.uart_mode());
  }
  EXPECT_EQ(command(mpu::cmd_reset), Bytes{});
  EXPECT_FALSE(card.uart_mode());
  EXPECT_EQ(command(mpu::cmd_version), (Bytes{mpu::ack, platform::card::version}));
}

TEST_F(Card, AResetDiscardsWhatWaitsForTheHost) {
  to_uart();
  card.inject_received(0x90);
  card.inject_received(0x3C);
  EXPECT_EQ(command(mpu::cmd_reset), Bytes{});
  EXPECT_FALSE(has_byte());
}

TEST_F(Card, StatusBitsSayWhetherItHasAByteAndWhetherItCanTakeOne) {
  EXPECT_EQ(status() & (mpu::status_rx_empty | mpu::status_tx_full), mpu::status_rx_empty);
  card.inject_received(0x42);
  EXPECT_EQ(status() & (mpu::status_rx_empty | mpu::status_tx_full), 0);
  EXPECT_EQ(pc.machine.inp(data_port), 0x42);
  EXPECT_TRUE(status() & mpu::status_rx_empty);

  to_uart();
  for (std::size_t i = 0; i < platform::card::tx_fifo_bytes; ++i) {
    EXPECT_FALSE(status() & mpu::status_tx_full) << "byte " << i;
    pc.machine.outp(data_port, static_cast<std::uint8_t>(i));
  }
  EXPECT_TRUE(status() & mpu::status_tx_full);
  pc.machine.pass(byte_time);
  EXPECT_FALSE(status() & mpu::status_tx_full) << "one byte has left the FIFO";
}

TEST_F(Card, DataBytesPassOnlyInUartMode) {
  pc.machine.outp(data_port, 0x90);
  pc.machine.settle(1'000'000);
  EXPECT_EQ(on_cable(), Bytes{});

  peer.send_from(pc.machine.now(), {0x80});
  pc.machine.pass(10 * byte_time);
  EXPECT_FALSE(has_byte()) << "MIDI IN is not passed to the host in intelligent mode";
}

// However fast the program writes, the FIFO empties at the wire rate.
TEST_F(Card, BytesLeaveForTheCableOneWireTimeApart) {
  to_uart();
  Bytes sent;
  for (int i = 0; i < 50; ++i) {
    sent.push_back(static_cast<std::uint8_t>(i));
    put(sent.back());
  }
  const Micros first_written = pc.machine.now();
  pc.machine.pass(100'000);
  put(0xF7);  // after a pause: one wire time after it was written
  const Micros last_written = pc.machine.now();
  sent.push_back(0xF7);
  pc.machine.settle(1'000'000);

  ASSERT_EQ(on_cable(), sent);
  for (std::size_t k = 1; k + 1 < peer.received.size(); ++k)
    ASSERT_EQ(peer.received[k].at - peer.received[k - 1].at, byte_time) << "byte " << k;
  EXPECT_LE(peer.received[49].at, first_written + 17 * byte_time) << "the FIFO holds only a few bytes";
  EXPECT_EQ(peer.received.back().at, last_written + byte_time);
  EXPECT_FALSE(card.has_pending_output());
}

// A program waiting for room in a full FIFO is woken while a few bytes are
// still queued, so the wire never runs dry, and not for each byte that leaves.
TEST_F(Card, AFullFifoWakesAPollerWhenNearlyEmpty) {
  to_uart();
  for (int i = 0; i < 40 && !(status() & mpu::status_tx_full); ++i) put(0x11);
  ASSERT_TRUE(status() & mpu::status_tx_full);
  const Micros wake = card.poll_wake();
  EXPECT_EQ(wake,
            card.next_event() + (platform::card::tx_fifo_bytes - 1 - platform::card::tx_refill_bytes) * byte_time);
  pc.machine.pass_until(wake);
  EXPECT_FALSE(status() & mpu::status_tx_full);
  EXPECT_TRUE(card.has_pending_output()) << "bytes are still queued when the poller wakes";
  EXPECT_EQ(card.poll_wake(), card.next_event()) << "with few bytes queued, the next one is the wake";
}

TEST_F(Card, MidiInReachesTheHostOneWireTimeApartHoweverFastThePeerOffersIt) {
  to_uart();
  const Bytes burst{0x90, 0x3C, 0x7F, 0x80, 0x3C, 0x00};
  peer.send_from(pc.machine.now(), burst);
  Bytes got;
  std::vector<Micros> when;
  while (got.size() < burst.size()) {
    if (has_byte()) {
      got.push_back(pc.machine.inp(data_port));
      when.push_back(pc.machine.now());
    }
  }
  EXPECT_EQ(got, burst);
  for (std::size_t k = 1; k < when.size(); ++k) EXPECT_GE(when[k] - when[k - 1], byte_time - 2) << "byte " << k;
}

// A program that does not read for a while (interrupts off, the host process
// stopped) finds every byte the peer sent, in order: a full queue takes no more
// from the cable, and wire time that passed while nobody looked is not handed
// on in one burst.
TEST_F(Card, BytesThatTheHostCannotTakeYetWaitOnTheCable) {
  to_uart();
  Bytes sent(3000);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  peer.send_from(pc.machine.now(), sent);
  Bytes got;
  auto read_some = [&](std::size_t n) {
    while (got.size() < n) {
      if (has_byte()) got.push_back(pc.machine.inp(data_port));
      else pc.machine.pass(byte_time / 4);
    }
  };
  read_some(200);
  pc.machine.pass(1'000'000);  // the machine runs, the program reads nothing
  read_some(600);
  while (has_byte()) got.push_back(pc.machine.inp(data_port));  // all that waits
  pc.clock->advance(2'000'000);                                 // the process was stopped
  const Micros resumed = pc.machine.now();
  const std::size_t before_stall = got.size();
  std::vector<Micros> when;
  while (got.size() < sent.size()) {
    read_some(got.size() + 1);
    when.push_back(pc.machine.now());
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(card.receive_overruns(), 0u);
  // From the moment the program runs again, no faster than the wire (after the
  // few bytes a look at the card may find at once).
  for (std::size_t k = 0; k < when.size(); ++k)
    ASSERT_GE(when[k] - resumed + platform::card::rx_burst_bytes * byte_time, k * byte_time)
        << "byte " << before_stall + k << " came faster than the wire";
}

// Edge-triggered: one rise for a waiting byte, and the next rise only once the
// host has taken it and another waits.
int card_interrupts = 0;
void counting_handler() {
  ++card_interrupts;
  platform::machine().outp(platform::pic::command_port, platform::pic::eoi_nonspecific);
}

TEST_F(Card, RaisesItsLineWhileAByteWaitsAndAgainForEachNextByte) {
  card_interrupts = 0;
  pc.machine.set_vector(platform::pic::vector_base + line, counting_handler);
  for (std::uint8_t b : {1, 2}) card.inject_received(b);
  pc.machine.step();
  EXPECT_EQ(card_interrupts, 1) << "a handler that reads nothing gets no second edge";
  card.inject_received(3);
  pc.machine.step();
  EXPECT_EQ(card_interrupts, 1) << "the line is already up while a byte waits";

  EXPECT_EQ(pc.machine.inp(data_port), 1);
  pc.machine.step();
  EXPECT_EQ(card_interrupts, 2);
  EXPECT_EQ(pc.machine.inp(data_port), 2);
  EXPECT_EQ(pc.machine.inp(data_port), 3);
  pc.machine.step();
  EXPECT_EQ(card_interrupts, 3);
  pc.machine.pass(1000);
  EXPECT_EQ(card_interrupts, 3) << "nothing waits, so the line stays low";
}

TEST_F(Card, TheLineIsTheJumpersLine) {
  platform::Mpu401Card& other = pc.machine.install(
      std::make_unique<platform::Mpu401Card>(pc.machine, platform::Mpu401Jumpers{0x300, 5}, nullptr));
  pc.machine.outp(platform::pic::mask_port, 0xFF);
  other.inject_received(0x42);
  EXPECT_EQ(pc.machine.pic().requests(), std::uint8_t{1 << 5});
  EXPECT_EQ(pc.machine.inp(0x300), 0x42);
  EXPECT_EQ(pc.machine.inp(data_port), 0xFF) << "the card at 0x330 had nothing";
}

TEST_F(Card, AHostThatNeverReadsLosesTheNewestBytes) {
  for (int i = 0; i < 300; ++i) card.inject_received(static_cast<std::uint8_t>(i));
  EXPECT_EQ(card.receive_overruns(), 300 - platform::card::rx_queue_bytes);
  EXPECT_EQ(pc.machine.inp(data_port), 0);
}

TEST_F(Card, Faults) {
  card.faults.version = 0xFF;
  EXPECT_EQ(command(mpu::cmd_version), (Bytes{mpu::ack, 0xFF}));

  card.faults.never_acknowledges = true;
  EXPECT_EQ(command(mpu::cmd_version), Bytes{});
  EXPECT_EQ(command(mpu::cmd_uart), Bytes{});

  card.faults = {};
  card.faults.transmitter_stuck = true;
  to_uart();
  pc.machine.pass(10'000);
  EXPECT_TRUE(status() & mpu::status_tx_full) << "with an empty FIFO";
  pc.machine.outp(data_port, 0x90);
  pc.machine.settle(1'000'000);
  EXPECT_EQ(on_cable(), Bytes{});
}

}  // namespace
