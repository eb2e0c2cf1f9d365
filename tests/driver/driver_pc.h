#pragma once
// A virtual PC for the driver's tests: a manual clock, a peer on the cable that
// records what the card sends and sends bytes at the wire rate, and the driver
// as a freshly loaded program has it.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "driver/mpu401_driver.h"
#include "platform/machine.h"
#include "platform/midi_cable.h"
#include "platform/mpu401_card.h"

namespace driver_test {

using platform::Micros;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t port = 0x330;
constexpr std::uint16_t line = 2;
constexpr std::uint8_t vector = 0x08 + line;
constexpr std::uint8_t line_bit = 1u << line;

class WirePeer final : public platform::MidiPeer {
 public:
  struct Arrival {
    std::uint8_t byte;
    Micros at;
  };
  // The bytes leave one wire time apart, the first one wire time after `start`.
  void send_from(Micros start, const Bytes& bytes) {
    for (std::uint8_t b : bytes) outgoing_.push_back({start += platform::midi_wire::byte_time, b});
  }
  void receive(std::uint8_t byte, Micros at) override { received.push_back({byte, at}); }
  std::optional<std::uint8_t> poll_byte(Micros now) override {
    if (next_ == outgoing_.size() || outgoing_[next_].first > now) return std::nullopt;
    return outgoing_[next_++].second;
  }
  void catch_up(Micros) override {}
  Micros next_event() const override { return next_ == outgoing_.size() ? platform::never : outgoing_[next_].first; }
  Bytes received_bytes() const {
    Bytes v;
    for (const Arrival& a : received) v.push_back(a.byte);
    return v;
  }
  std::vector<Arrival> received;

 private:
  std::vector<std::pair<Micros, std::uint8_t>> outgoing_;
  std::size_t next_ = 0;
};

// A machine with no card; tests add the card they need.
class BarePc : public ::testing::Test {
 protected:
  BarePc() : machine_(make_clock()), scope_(machine_) {}
  ~BarePc() override = default;
  void SetUp() override {
    mpu_driver_reset();
    machine_.set_time_limit(60'000'000);
  }
  void TearDown() override { mpu_driver_reset(); }

  platform::Mpu401Card& add_card(platform::Mpu401Jumpers j = {}) {
    return machine_.install(std::make_unique<platform::Mpu401Card>(machine_, j, &peer_));
  }
  Micros now() { return machine_.now(); }
  // Reads the ring until `n` bytes came, letting machine time pass while it is empty.
  Bytes take(std::size_t n, Micros patience = 1'000'000) {
    Bytes got;
    const Micros end = now() + patience;
    while (got.size() < n && now() < end) {
      std::int16_t b = mpu_get();
      if (b < 0) machine_.pass(100);
      else got.push_back(static_cast<std::uint8_t>(b));
    }
    return got;
  }

  WirePeer peer_;  // outlives the card that holds it
  platform::ManualClock* clock_ = nullptr;
  platform::Machine machine_;
  platform::MachineScope scope_;

 private:
  std::unique_ptr<platform::Clock> make_clock() {
    auto c = std::make_unique<platform::ManualClock>();
    clock_ = c.get();
    return c;
  }
};

// The usual set-up: a working card at 0x330 on line 2.
class CardPc : public BarePc {
 protected:
  CardPc() : card_(add_card()) {}
  platform::Mpu401Card& card_;
};

}  // namespace driver_test
