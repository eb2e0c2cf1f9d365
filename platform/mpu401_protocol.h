#pragma once
// The MPU-401's register protocol: what the card and its driver agree on.

#include <cstdint>

namespace mpu {
constexpr std::uint8_t cmd_reset = 0xFF;    // back to intelligent mode
constexpr std::uint8_t cmd_version = 0xAC;  // answered with ack, then one version byte
constexpr std::uint8_t cmd_uart = 0x3F;     // MIDI bytes pass straight through
constexpr std::uint8_t ack = 0xFE;
constexpr std::uint8_t status_tx_full = 0x40;   // the card cannot take a byte
constexpr std::uint8_t status_rx_empty = 0x80;  // the card has nothing for the host
constexpr std::uint16_t status_offset = 1;      // status and command port: base + 1
constexpr std::uint16_t default_port = 0x330;   // the card's usual jumpers
constexpr std::uint16_t default_irq = 2;
}  // namespace mpu
