#pragma once
// A host raw MIDI byte-stream device (an ALSA rawmidi node, a serial port, a
// pseudo-terminal) at the end of the card's cable. A terminal is put in raw mode
// so that all 256 byte values pass unchanged both ways. Reading never blocks the
// machine, and takes in no more than a small buffer holds: what the card cannot
// take yet waits in the kernel. Every byte written reaches the device before the
// program ends. A device that goes away (unplugged, its other end closed) is
// noticed, and nothing more is read from it or kept for it.

#include <termios.h>

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/midi_cable.h"
#include "util/unique_fd.h"

namespace platform {

namespace raw_midi {
constexpr std::size_t in_buffer_bytes = 4096;  // a second of MIDI; the kernel holds the rest
}

class RawMidiDevice final : public MidiPeer {
 public:
  // Opens the device; on failure, error() tells why and the device is unusable.
  // A path that is no device (a regular file, a directory) is refused. A FIFO
  // is opened to send into, only while a program reads it; a UNIX socket is
  // connected to, only while a program listens on it.
  explicit RawMidiDevice(const std::string& path);
  ~RawMidiDevice() override;
  RawMidiDevice(const RawMidiDevice&) = delete;
  RawMidiDevice& operator=(const RawMidiDevice&) = delete;

  bool ok() const { return fd_.valid(); }
  const std::string& error() const { return error_; }

  // The first error that made the device unusable after it was opened, or "".
  const std::string& failure() const { return failure_; }
  bool gone() const override { return !failure_.empty(); }

  void receive(std::uint8_t byte, Micros at) override;
  std::optional<std::uint8_t> poll_byte(Micros now) override;
  void catch_up(Micros now) override;
  // A quiet device is left to its descriptor, which wakes the machine at its
  // first byte. Once bytes come, it is looked at on a schedule instead, which
  // starts at a millisecond and doubles while they keep coming, up to a batch
  // of the wire's time; the card hands on what each look brought. So a stream
  // wakes the machine once per batch, the rest of a short message comes within
  // a millisecond, and a device that never stops sending cannot keep it awake.
  int host_fd() const override { return usable() && quiet_ && !send_only_ ? fd_.get() : -1; }
  Micros next_event() const override;
  bool has_pending_output() const override { return usable() && !out_.empty(); }
  void flush() override;

 private:
  // A quiet device's descriptor is read no more often than this while the
  // machine is awake anyway: each look costs the host a poll.
  static constexpr Micros read_interval = 250;
  static constexpr Micros first_look = 1000;
  static constexpr Micros longest_look = midi_wire::batch_time;
  // Bytes a busy device would not take are offered again this often.
  static constexpr Micros write_retry = 10'000;
  void write_pending();
  std::size_t read_available();  // the number of bytes it read
  std::size_t in_waiting() const { return in_end_ - in_head_; }
  bool usable() const { return fd_.valid() && failure_.empty(); }
  bool lost(const char* what);  // after a failed read or write: true when the device is gone
  void give_up(std::string why);
  UniqueFd fd_;
  bool is_terminal_ = false;
  bool send_only_ = false;  // a FIFO: nothing comes back on it
  termios saved_{};
  std::string error_;
  std::string failure_;
  std::array<std::uint8_t, raw_midi::in_buffer_bytes> in_{};
  std::size_t in_head_ = 0;  // the next byte for the card
  std::size_t in_end_ = 0;   // after the last byte read
  std::deque<std::uint8_t> out_;
  Micros last_read_ = 0;
  bool quiet_ = true;     // the last look found nothing, and nothing waits
  Micros next_look_ = 0;  // while bytes come: when to look again
  Micros look_interval_ = first_look;
  Micros write_again_ = 0;
};

}  // namespace platform
