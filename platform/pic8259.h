#pragma once
// The first 8259 interrupt controller of the PC: mask register at 0x21, commands
// at 0x20. Edge-triggered: raising a line latches a request until it is served.

#include <cstdint>
#include <optional>

namespace platform {

namespace pic {
constexpr std::uint16_t command_port = 0x20;
constexpr std::uint16_t mask_port = 0x21;
constexpr std::uint8_t eoi_nonspecific = 0x20;
constexpr std::uint8_t vector_base = 0x08;  // line n is served through vector 8 + n
constexpr int lines = 8;
}  // namespace pic

class Pic8259 {
 public:
  void raise(int line);  // a device's rising edge
  std::uint8_t read_mask() const { return imr_; }
  void write_mask(std::uint8_t m) { imr_ = m; }
  void command(std::uint8_t value);
  // The line that would be delivered now (a request, unmasked, and nothing in
  // service), if any; acknowledging moves it from request to in-service.
  std::optional<int> pending() const;
  void acknowledge(int line);
  std::uint8_t requests() const { return irr_; }
  std::uint8_t in_service() const { return isr_; }
  void reset();

 private:
  std::uint8_t imr_ = 0xB8;  // the BIOS leaves timer, keyboard, cascade and COM lines open
  std::uint8_t irr_ = 0;
  std::uint8_t isr_ = 0;
};

}  // namespace platform
