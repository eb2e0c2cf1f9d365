#pragma once
// The MPU-401 port driver shared by the three programs: open the card and prove
// its interrupt, take received bytes through the interrupt into a 1024-byte ring,
// send data bytes and commands by polling the status port, and close again.

#include <cstdint>

#include "platform/mpu401_protocol.h"

namespace mpu {
constexpr std::uint16_t ring_bytes = 1024;
constexpr std::uint16_t max_tries = 65535;  // every wait on the card is this many status reads
}  // namespace mpu

using ReceiveHandler = void (*)(std::uint8_t byte);

// 1 when the card is open and its interrupt works, 0 otherwise.
std::int16_t mpu_open(std::uint16_t port, std::uint16_t irq);
void mpu_close();
// 1 acknowledged, 0 not.
std::int16_t mpu_command(std::uint8_t command);
// 1 written to the card, 0 the card did not become ready.
std::int16_t mpu_put(std::uint8_t byte);
// The oldest byte of the ring as 0..255, or -1 when the ring is empty.
std::int16_t mpu_get();
void mpu_flush();
void mpu_set_handler(ReceiveHandler handler);
void mpu_queue_byte(std::uint8_t byte);   // the standard receive handler
void mpu_ignore_byte(std::uint8_t byte);  // drops the byte

// Observation for tests and the exit path.
bool mpu_is_open();
std::uint16_t mpu_count();
// A run begins with the driver as a freshly loaded program has it.
void mpu_driver_reset();
