#pragma once
// A host raw MIDI byte-stream device (an ALSA rawmidi node, a serial port, a
// pseudo-terminal) at the end of the card's cable. A terminal is put in raw mode
// so that all 256 byte values pass unchanged both ways. Reading never blocks the
// machine; every byte written reaches the device before the program ends.

#include <termios.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/midi_cable.h"

namespace platform {

class RawMidiDevice final : public MidiPeer {
 public:
  // Opens the device; on failure, error() tells why and the device is unusable.
  explicit RawMidiDevice(const std::string& path);
  ~RawMidiDevice() override;
  RawMidiDevice(const RawMidiDevice&) = delete;
  RawMidiDevice& operator=(const RawMidiDevice&) = delete;

  bool ok() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }

  // The first error that made the device unusable after it was opened, or "".
  const std::string& failure() const { return failure_; }

  void receive(std::uint8_t byte, Micros at) override;
  std::optional<std::uint8_t> poll_byte(Micros now) override;
  void catch_up(Micros now) override;
  int host_fd() const override { return usable() ? fd_ : -1; }
  // Bytes already read wait only for the wire; new ones wake the machine by the descriptor.
  Micros next_event() const override { return in_.empty() ? never : 0; }
  bool has_pending_output() const override { return usable() && !out_.empty(); }
  void flush() override;

 private:
  static constexpr Micros read_interval = 250;
  void write_pending();
  bool usable() const { return fd_ >= 0 && failure_.empty(); }
  bool lost(const char* what);  // after a failed read or write: true when the device is gone
  int fd_ = -1;
  bool is_terminal_ = false;
  termios saved_{};
  std::string error_;
  std::string failure_;
  std::deque<std::uint8_t> in_;
  std::deque<std::uint8_t> out_;
  Micros last_read_ = 0;
};

}  // namespace platform
