/*
 * Latches requests until pending() picks the lowest ready line and acknowledge() puts it in
 * service, which blocks further delivery until command() ends it.
 */
#include "platform/pic8259.h"

namespace platform {

void Pic8259::raise(int line) {
  // Edges that come before the acknowledge merge into one request.
  if (line >= 0 && line < pic::lines) irr_ |= static_cast<std::uint8_t>(1u << line);
}

void Pic8259::command(std::uint8_t value) {
  if (value != pic::eoi_nonspecific) return;
  // A non-specific end of interrupt ends the highest-priority service in progress.
  for (int line = 0; line < pic::lines; ++line) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
    if (isr_ & bit) {
      isr_ &= static_cast<std::uint8_t>(~bit);
      return;
    }
  }
}

std::optional<int> Pic8259::pending() const {
  if (isr_ != 0) return std::nullopt;
  std::uint8_t ready = irr_ & static_cast<std::uint8_t>(~imr_);
  for (int line = 0; line < pic::lines; ++line)
    if (ready & (1u << line)) return line;
  return std::nullopt;
}

void Pic8259::acknowledge(int line) {
  std::uint8_t bit = static_cast<std::uint8_t>(1u << line);
  // Cleared at the start of service, so an edge during it latches a new request.
  irr_ &= static_cast<std::uint8_t>(~bit);
  isr_ |= bit;
}

void Pic8259::reset() { *this = Pic8259{}; }

}  // namespace platform
