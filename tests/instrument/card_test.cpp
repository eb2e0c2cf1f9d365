// The instrument at the far end of an MPU-401 card's cable on a virtual PC.

#include <gtest/gtest.h>

#include <memory>

#include "instrument/virtual_instrument.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/mpu401_card.h"
#include "platform/mpu401_protocol.h"
#include "test_util.h"

namespace {

using namespace instrument;
using namespace instrument_test;
using platform::Micros;
using platform::midi_wire::byte_time;

TEST(ThroughTheCard, BytesFlowBothWaysAtTheWireRate) {
  platform::Machine m(std::make_unique<platform::ManualClock>());
  platform::MachineScope scope(m);
  m.set_time_limit(60'000'000);
  VirtualInstrument inst;
  Tap tap(inst);
  platform::Mpu401Card& card = m.install(std::make_unique<platform::Mpu401Card>(m, platform::Mpu401Jumpers{}, &tap));
  const std::uint16_t data = 0x330;
  const std::uint16_t status = data + mpu::status_offset;
  m.outp(status, mpu::cmd_uart);
  ASSERT_EQ(m.inp(data), mpu::ack);
  ASSERT_TRUE(card.uart_mode());

  // The program sends a voice; the card paces it onto the cable.
  const Bytes voice = message(voice_section, 1, 0x5D);
  for (std::uint8_t b : voice) {
    while (m.inp(status) & mpu::status_tx_full) {}
    m.outp(data, b);
  }
  m.settle(1'000'000);
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 1), voice);
  ASSERT_EQ(tap.arrivals.size(), voice.size());
  for (std::size_t k = 1; k < tap.arrivals.size(); ++k)
    ASSERT_GE(tap.arrivals[k] - tap.arrivals[k - 1], byte_time) << "byte " << k;

  // The dump button: the program reads the whole memory as it comes in.
  inst.press_dump_button();
  const Micros pressed = m.now();
  Bytes got;
  std::vector<Micros> when;
  while (got.size() < dump_bytes) {
    if (m.inp(status) & mpu::status_rx_empty) {
      m.pass(100);
      continue;
    }
    got.push_back(m.inp(data));
    when.push_back(m.now());
  }
  EXPECT_EQ(got, Bytes(inst.memory().begin(), inst.memory().end()));
  for (std::size_t k = 0; k < when.size(); ++k)
    ASSERT_GE(when[k] - pressed, (k + 1) * byte_time) << "byte " << k << " came faster than the wire";
  EXPECT_LT(when.back() - pressed, (dump_bytes + 10) * byte_time) << "the dump dawdled";
  EXPECT_EQ(card.receive_overruns(), 0u);
}

}  // namespace
