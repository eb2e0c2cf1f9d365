#pragma once
// The MPU-401 as the driver sees it: intelligent mode after power-up and reset,
// where each command is acknowledged; UART mode after 0x3F, where MIDI bytes pass
// through the data port and only a reset is taken. A small transmit FIFO empties
// at the MIDI wire rate, and the interrupt line rises whenever a byte waits for
// the host. MIDI IN reaches the host at the wire rate too; while the host's
// queue is full the card takes nothing more from the cable, so a byte waits on
// the cable side rather than being lost.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

#include "platform/device.h"
#include "platform/midi_cable.h"
#include "platform/mpu401_protocol.h"

namespace platform {

class Machine;

namespace card {
constexpr std::uint8_t version = 0x15;
constexpr std::size_t tx_fifo_bytes = 16;    // the card buffers little
constexpr std::size_t rx_queue_bytes = 256;  // what the card holds for a host that does not read
// A program waiting for room in a full transmit FIFO is woken when this many
// bytes are still queued: the wire stays busy while it refills the FIFO, and it
// wakes once for a dozen bytes instead of once for each.
constexpr std::size_t tx_refill_bytes = 4;
// The most MIDI IN hands on at one look: a batch that a streaming peer brings
// at once, and as much again for a wake-up that came late. Wire time beyond
// that, in which the program did not run at all (the process stopped, the host
// loaded), is not made up in one burst.
constexpr std::size_t rx_burst_bytes = 2 * midi_wire::batch_bytes;
}  // namespace card

struct Mpu401Jumpers {
  std::uint16_t base = mpu::default_port;
  int irq = mpu::default_irq;
};

// Faults a test can give the card.
struct Mpu401Faults {
  bool transmitter_stuck = false;       // status bit 6 never clears
  bool never_acknowledges = false;      // commands are taken but never answered
  std::optional<std::uint8_t> version;  // answer 0xAC with this byte instead
};

class Mpu401Card final : public Device {
 public:
  Mpu401Card(Machine& m, Mpu401Jumpers jumpers, MidiPeer* cable);

  void catch_up(Micros now) override;
  Micros next_event() const override;
  Micros poll_wake() const override;
  int host_fd() const override;
  bool has_pending_output() const override;

  Mpu401Faults faults;
  // A byte as if it had just come in on MIDI IN (tests).
  void inject_received(std::uint8_t byte);

  bool uart_mode() const { return uart_; }
  const Mpu401Jumpers& jumpers() const { return jumpers_; }
  std::size_t bytes_sent() const { return sent_; }
  std::size_t receive_overruns() const { return overruns_; }
  void flush_cable();

 private:
  std::uint8_t read_data();
  std::uint8_t read_status() const;
  void write_data(std::uint8_t v);
  void write_command(std::uint8_t v);
  void to_host(std::uint8_t v);
  void take_from_cable(Micros now);

  Machine& machine_;
  Mpu401Jumpers jumpers_;
  MidiPeer* cable_;
  bool uart_ = false;
  std::deque<std::uint8_t> to_host_;  // front is the byte in the data register
  std::deque<std::uint8_t> tx_;       // front is the byte on the wire
  Micros tx_done_ = 0;                // when the front byte has left the wire
  Micros rx_free_ = 0;                // when MIDI IN can bring the next byte
  std::uint8_t last_read_ = 0xFF;
  std::size_t sent_ = 0;
  std::size_t overruns_ = 0;
  bool cable_gone_ = false;  // the machine has been told
};

}  // namespace platform
