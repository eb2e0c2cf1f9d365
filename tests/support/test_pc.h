#pragma once
// A virtual PC for program tests: a manual clock, an MPU-401 at 0x330 on line 2
// whose cable goes to a scripted peer, keys pressed at given machine times, the
// program's standard streams captured, and a scratch working directory.

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/midi_cable.h"
#include "platform/mpu401_card.h"
#include "platform/program.h"

namespace test_support {

// A MIDI peer that records what the card sends and sends what it is told to,
// at the wire rate, from a given time on.
class ScriptedPeer final : public platform::MidiPeer {
 public:
  struct Received {
    std::uint8_t byte;
    platform::Micros at;
  };
  void send_at(platform::Micros start, const std::vector<std::uint8_t>& bytes);
  void receive(std::uint8_t byte, platform::Micros at) override { received.push_back({byte, at}); }
  std::optional<std::uint8_t> poll_byte(platform::Micros now) override;
  void catch_up(platform::Micros) override {}
  platform::Micros next_event() const override;
  std::vector<std::uint8_t> received_bytes() const;
  std::vector<Received> received;
  // The far end goes away, as a host device that is unplugged.
  void hang_up() { gone_ = true; }
  bool gone() const override { return gone_; }

 private:
  std::vector<std::pair<platform::Micros, std::uint8_t>> outgoing_;
  std::size_t next_ = 0;
  bool gone_ = false;
};

// Presses keys at given machine times.
class KeyScript final : public platform::Device {
 public:
  explicit KeyScript(platform::Machine& m) : machine_(m) {}
  void press_at(platform::Micros t, platform::Key k) { keys_.push_back({t, k}); }
  void catch_up(platform::Micros now) override;
  platform::Micros next_event() const override;

 private:
  platform::Machine& machine_;
  std::vector<std::pair<platform::Micros, platform::Key>> keys_;
  std::size_t next_ = 0;
};

class TestPc {
 public:
  // `with_card` false: no card at any port.
  explicit TestPc(bool with_card = true, platform::Mpu401Jumpers jumpers = {});
  ~TestPc();

  platform::Machine& machine() { return machine_; }
  platform::ManualClock& clock() { return *clock_; }
  platform::Mpu401Card& card() { return *card_; }
  ScriptedPeer& peer() { return peer_; }
  KeyScript& keys() { return keys_; }

  // Runs a main routine with the given arguments (argument 0 is added).
  int run(const platform::MainRoutine& main_routine, std::vector<std::string> args);
  std::string out() const;
  std::string err() const;
  const std::string& dir() const { return dir_; }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }

 private:
  ScriptedPeer peer_;
  platform::ManualClock* clock_;
  platform::Machine machine_;
  platform::MachineScope scope_;
  std::unique_ptr<platform::Mpu401Card> card_;
  KeyScript keys_;
  std::FILE* out_;
  std::FILE* err_;
  std::string dir_;
  std::string old_cwd_;
};

std::vector<std::uint8_t> read_file(const std::string& path);
void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace test_support
