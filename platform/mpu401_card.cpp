#include "platform/mpu401_card.h"

#include <algorithm>

#include "platform/machine.h"

namespace platform {

Mpu401Card::Mpu401Card(Machine& m, Mpu401Jumpers jumpers, MidiPeer* cable)
    : machine_(m), jumpers_(jumpers), cable_(cable) {
  machine_.bus().claim(
      jumpers_.base, mpu::status_offset + 1,
      [this](std::uint16_t port) { return port == jumpers_.base ? read_data() : read_status(); },
      [this](std::uint16_t port, std::uint8_t v) {
        if (port == jumpers_.base) write_data(v);
        else write_command(v);
      });
}

void Mpu401Card::to_host(std::uint8_t v) {
  if (to_host_.size() >= card::rx_queue_bytes) {
    ++overruns_;  // the newest byte is lost, as on a card whose host never reads
    return;
  }
  to_host_.push_back(v);
  if (to_host_.size() == 1) machine_.pic().raise(jumpers_.irq);
  machine_.note_activity();
}

void Mpu401Card::inject_received(std::uint8_t byte) { to_host(byte); }

std::uint8_t Mpu401Card::read_data() {
  if (to_host_.empty()) return last_read_;
  last_read_ = to_host_.front();
  to_host_.pop_front();
  // The next waiting byte makes a new edge on the line.
  if (!to_host_.empty()) machine_.pic().raise(jumpers_.irq);
  return last_read_;
}

std::uint8_t Mpu401Card::read_status() const {
  std::uint8_t s = 0;
  if (to_host_.empty()) s |= mpu::status_rx_empty;
  if (faults.transmitter_stuck || tx_.size() >= card::tx_fifo_bytes) s |= mpu::status_tx_full;
  return static_cast<std::uint8_t>(s | 0x3F);  // the unused low bits float high
}

void Mpu401Card::write_data(std::uint8_t v) {
  if (!uart_ || faults.transmitter_stuck || tx_.size() >= card::tx_fifo_bytes) return;
  if (tx_.empty()) tx_done_ = machine_.now() + midi_wire::byte_time;
  tx_.push_back(v);
}

void Mpu401Card::write_command(std::uint8_t v) {
  if (uart_) {
    // In UART mode the card listens for nothing but a reset, and says nothing.
    if (v == mpu::cmd_reset) {
      uart_ = false;
      to_host_.clear();
    }
    return;
  }
  if (v == mpu::cmd_reset) to_host_.clear();
  if (faults.never_acknowledges) return;
  to_host(mpu::ack);
  if (v == mpu::cmd_version) to_host(faults.version.value_or(card::version));
  if (v == mpu::cmd_uart) uart_ = true;
}

void Mpu401Card::catch_up(Micros now) {
  while (!tx_.empty() && tx_done_ <= now) {
    std::uint8_t b = tx_.front();
    tx_.pop_front();
    ++sent_;
    if (cable_) cable_->receive(b, tx_done_);
    if (!tx_.empty()) tx_done_ += midi_wire::byte_time;
  }
  if (!cable_) return;
  cable_->catch_up(now);
  if (cable_->gone() && !cable_gone_) {
    cable_gone_ = true;
    machine_.cable_lost();
  }
  take_from_cable(now);
}

void Mpu401Card::take_from_cable(Micros now) {
  // MIDI IN takes one byte per wire time, however fast a host device delivers
  // them: a burst from a pseudo-terminal reaches the host as a cable would bring
  // it. Time in which nobody looked is banked only up to a short burst, so after
  // a stall the bytes come at the wire rate from the moment the program runs again.
  constexpr Micros banked_limit = card::rx_burst_bytes * midi_wire::byte_time;
  if (now > rx_free_ + banked_limit) rx_free_ = now - banked_limit;
  // A full queue takes no more: the bytes wait on the cable side.
  while (rx_free_ <= now && (!uart_ || to_host_.size() < card::rx_queue_bytes)) {
    std::optional<std::uint8_t> b = cable_->poll_byte(now);
    if (!b) {
      rx_free_ = now;  // an idle wire banks no time
      break;
    }
    rx_free_ += midi_wire::byte_time;
    // Only UART mode passes MIDI bytes to the host.
    if (uart_) to_host(*b);
  }
}

Micros Mpu401Card::next_event() const {
  Micros next = tx_.empty() ? never : tx_done_;
  // MIDI IN wakes the machine only for a host that can take it: outside UART
  // mode the bytes are dropped unseen, and a full queue waits for the host to
  // read, which only a port access does.
  if (cable_ && uart_ && to_host_.size() < card::rx_queue_bytes)
    next = std::min(next, std::max(cable_->next_event(), rx_free_));
  return next;
}

Micros Mpu401Card::poll_wake() const {
  Micros wake = next_event();
  if (tx_.size() <= card::tx_refill_bytes || wake != tx_done_) return wake;
  // The queued bytes leave one wire time after another: the FIFO is down to
  // its refill mark when all but that many have gone.
  const Micros refill = tx_done_ + static_cast<Micros>(tx_.size() - 1 - card::tx_refill_bytes) * midi_wire::byte_time;
  if (cable_ && uart_ && to_host_.size() < card::rx_queue_bytes)
    return std::min(refill, std::max(cable_->next_event(), rx_free_));
  return refill;
}

int Mpu401Card::host_fd() const { return cable_ ? cable_->host_fd() : -1; }

bool Mpu401Card::has_pending_output() const { return !tx_.empty() || (cable_ && cable_->has_pending_output()); }

void Mpu401Card::flush_cable() {
  if (cable_) cable_->flush();
}

}  // namespace platform
