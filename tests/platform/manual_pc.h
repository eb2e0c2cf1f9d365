#pragma once
// A virtual PC for the platform's tests: a manual clock, made current, with a
// time limit so that a wait that never ends fails instead of hanging.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/machine.h"
#include "platform/midi_cable.h"

namespace platform_test {

using platform::Micros;
using Bytes = std::vector<std::uint8_t>;

struct ManualPc {
  ManualPc() : machine(make_clock()), scope(machine) { machine.set_time_limit(60'000'000); }

  platform::ManualClock* clock = nullptr;
  platform::Machine machine;
  platform::MachineScope scope;

 private:
  std::unique_ptr<platform::Clock> make_clock() {
    auto c = std::make_unique<platform::ManualClock>();
    clock = c.get();
    return c;
  }
};

// Records what the card sends, and sends what it is given from a time on.
class RecordingPeer final : public platform::MidiPeer {
 public:
  struct Arrival {
    std::uint8_t byte;
    Micros at;
  };
  void send_from(Micros start, const Bytes& bytes) {
    for (std::uint8_t b : bytes) outgoing.push_back({b, start});
  }
  void receive(std::uint8_t byte, Micros at) override { received.push_back({byte, at}); }
  std::optional<std::uint8_t> poll_byte(Micros now) override {
    if (next == outgoing.size() || outgoing[next].at > now) return std::nullopt;
    return outgoing[next++].byte;
  }
  void catch_up(Micros) override {}
  Micros next_event() const override { return next == outgoing.size() ? platform::never : outgoing[next].at; }

  std::vector<Arrival> received;
  std::vector<Arrival> outgoing;
  std::size_t next = 0;
};

}  // namespace platform_test
