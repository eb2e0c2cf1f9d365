#include "driver/paced_send.h"

#include "driver/mpu401_driver.h"
#include "platform/midi_cable.h"
#include "platform/pc.h"

// One byte's time on the wire. The card sends no faster than that, so a shorter
// pause would only fill its FIFO and a longer one only leave the wire idle; the
// keyboard takes bytes one wire time apart (its own dump comes so). The counted
// loop it stands for was as long as the processor made it.
std::uint32_t message_byte_pause_us() { return static_cast<std::uint32_t>(platform::midi_wire::byte_time); }

void send_paced(std::span<const std::uint8_t> message) {
  platform::Pacer pacer;
  const std::uint32_t pause = message_byte_pause_us();
  for (std::uint8_t b : message) {
    pacer.pause_us(pause);
    (void)mpu_put(b);
  }
}
