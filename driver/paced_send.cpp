#include "driver/paced_send.h"

#include "driver/mpu401_driver.h"
#include "platform/machine.h"
#include "platform/pc.h"

// The counted loop these pauses stand for was as long as the processor made it;
// the machine holds the length the keyboard on the cable needs.
std::uint32_t message_byte_pause_us() { return static_cast<std::uint32_t>(platform::machine().message_byte_pause); }

std::uint32_t message_closing_pause_us() {
  return static_cast<std::uint32_t>(platform::message_pause::closing_pauses) * message_byte_pause_us();
}

void send_paced(std::span<const std::uint8_t> message) {
  platform::Pacer pacer;
  const std::uint32_t pause = message_byte_pause_us();
  for (std::uint8_t b : message) {
    pacer.pause_us(pause);
    (void)mpu_put(b);
  }
}
