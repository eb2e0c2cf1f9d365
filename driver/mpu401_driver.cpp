#include "driver/mpu401_driver.h"

#include <array>

#include "platform/io_bus.h"
#include "platform/pc.h"
#include "platform/pic8259.h"

using platform::disable_interrupts;
using platform::enable_interrupts;
using platform::inp;
using platform::outp;

namespace {

struct Driver {
  std::uint16_t data_port = mpu::default_port;
  std::uint16_t status_port = mpu::default_port + mpu::status_offset;
  std::uint16_t command_port = mpu::default_port + mpu::status_offset;
  std::uint16_t read_pos = 0;
  std::uint16_t write_pos = 0;
  std::uint16_t count = 0;
  std::uint8_t open = 0;
  std::uint8_t line = mpu::default_irq;
  std::uint8_t line_mask = static_cast<std::uint8_t>(~(1u << mpu::default_irq));
  std::uint8_t vector_number = platform::pic::vector_base + mpu::default_irq;
  bool line_was_masked = true;  // the line's mask bit as the open found it
  platform::Vector saved_vector = nullptr;
  ReceiveHandler handler = mpu_ignore_byte;
  std::array<std::uint8_t, mpu::ring_bytes> ring{};
};

Driver drv;

// The common step of every command: wait until the card can take it, write it,
// and wait for the acknowledge, handing any other byte to the receive handler.
std::int16_t command_with_ack(std::uint8_t command) {
  const bool were_enabled = platform::interrupts_enabled();
  std::int16_t result = 0;
  bool ready = false;
  for (std::uint32_t i = 0; i < mpu::max_tries; ++i) {
    if (!(inp(drv.status_port) & mpu::status_tx_full)) {
      ready = true;
      break;
    }
  }
  if (ready) {
    disable_interrupts();
    outp(drv.command_port, command);
    for (std::uint32_t i = 0; i < mpu::max_tries; ++i) {
      if (inp(drv.status_port) & mpu::status_rx_empty) continue;
      std::uint8_t b = inp(drv.data_port);
      if (b == mpu::ack) {
        result = 1;
        break;
      }
      drv.handler(b);
    }
  }
  if (were_enabled) enable_interrupts();
  return result;
}

std::int16_t mpu_reset() {
  std::int16_t result = command_with_ack(mpu::cmd_reset);
  (void)inp(drv.data_port);
  return result;
}

// Served on the line's vector with interrupts disabled; one byte per interrupt.
void mpu_interrupt() {
  if (inp(drv.status_port) & mpu::status_rx_empty) {
    // Not ours: the line is shared, or the request was served already. With
    // no handler to pass it to, the request still ends here.
    if (drv.saved_vector) drv.saved_vector();
    else outp(platform::pic::command_port, platform::pic::eoi_nonspecific);
    return;
  }
  drv.handler(inp(drv.data_port));
  outp(platform::pic::command_port, platform::pic::eoi_nonspecific);
}

}  // namespace

std::int16_t mpu_open(std::uint16_t port, std::uint16_t irq) {
  if (drv.open) {
    drv.handler = mpu_ignore_byte;
    return 1;
  }
  // Only the lines of the first controller have a vector this driver may take.
  if (irq >= platform::pic::lines) return 0;
  drv.data_port = port;
  drv.status_port = drv.command_port = static_cast<std::uint16_t>(port + mpu::status_offset);
  drv.line = static_cast<std::uint8_t>(irq);
  drv.vector_number = static_cast<std::uint8_t>(platform::pic::vector_base + irq);
  drv.line_mask = static_cast<std::uint8_t>(~(1u << irq));
  drv.read_pos = drv.write_pos = 0;
  drv.count = 0;

  (void)mpu_reset();
  drv.saved_vector = platform::dos_get_vector(drv.vector_number);
  platform::dos_set_vector(drv.vector_number, mpu_interrupt);
  // Open from the moment the vector is ours, so that a close on any way out
  // gives it back.
  drv.open = 1;
  std::uint8_t mask = inp(platform::pic::mask_port);
  drv.line_was_masked = (mask & ~drv.line_mask) != 0;
  outp(platform::pic::mask_port, mask & drv.line_mask);
  drv.handler = mpu_queue_byte;

  (void)command_with_ack(mpu::cmd_version);
  bool answered = false;
  for (std::uint32_t i = 0; i < mpu::max_tries; ++i) {
    std::int16_t b = mpu_get();
    if (b >= 0 && b != platform::floating_bus) {  // what a port with no card reads
      answered = true;
      break;
    }
  }
  if (!answered) mpu_close();
  drv.handler = mpu_ignore_byte;
  return drv.open;
}

void mpu_close() {
  if (drv.open) {
    // The line's mask bit goes back to what the open found, so hardware that
    // shares the line keeps its interrupt.
    std::uint8_t mask = inp(platform::pic::mask_port);
    std::uint8_t bit = static_cast<std::uint8_t>(~drv.line_mask);
    outp(platform::pic::mask_port, drv.line_was_masked ? (mask | bit) : (mask & drv.line_mask));
    (void)command_with_ack(mpu::cmd_reset);
    platform::dos_set_vector(drv.vector_number, drv.saved_vector);
  }
  drv.open = 0;
}

std::int16_t mpu_command(std::uint8_t command) { return command_with_ack(command); }

std::int16_t mpu_put(std::uint8_t byte) {
  for (std::uint32_t i = 0; i < mpu::max_tries; ++i) {
    if (!(inp(drv.status_port) & mpu::status_tx_full)) {
      outp(drv.data_port, byte);
      return 1;
    }
  }
  return 0;
}

std::int16_t mpu_get() {
  if (drv.count == 0) return -1;
  disable_interrupts();
  --drv.count;
  std::uint8_t b = drv.ring[drv.read_pos];
  drv.read_pos = static_cast<std::uint16_t>((drv.read_pos + 1) % mpu::ring_bytes);
  enable_interrupts();
  return b;
}

void mpu_flush() {
  disable_interrupts();
  drv.read_pos = drv.write_pos = 0;
  drv.count = 0;
  enable_interrupts();
}

void mpu_set_handler(ReceiveHandler handler) {
  disable_interrupts();
  drv.handler = handler;
  enable_interrupts();
}

void mpu_queue_byte(std::uint8_t byte) {
  // A full ring keeps what it holds: the newest byte is dropped, so the reader
  // still gets every byte it does get in arrival order, and none twice.
  if (drv.count >= mpu::ring_bytes) return;
  drv.ring[drv.write_pos] = byte;
  drv.write_pos = static_cast<std::uint16_t>((drv.write_pos + 1) % mpu::ring_bytes);
  ++drv.count;
}

void mpu_ignore_byte(std::uint8_t) {}

bool mpu_is_open() { return drv.open != 0; }
std::uint16_t mpu_count() { return drv.count; }
void mpu_driver_reset() { drv = Driver{}; }
