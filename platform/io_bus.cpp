/*
 * Routes each port access to a claimed range that holds the port; reads and writes share one
 * remembered range, so repeated polling skips the search.
 */
#include "platform/io_bus.h"

namespace platform {

void IoBus::claim(std::uint16_t first, std::uint16_t count, Reader read, Writer write) {
  ranges_.push_back({first, count, std::move(read), std::move(write)});
  last_ = nullptr;  // the vector may have moved
}

const IoBus::Range* IoBus::find(std::uint16_t port) const {
  // The count is exclusive: first 0x330 with count 2 holds 0x331 but not 0x332.
  if (last_ && port >= last_->first && port - last_->first < last_->count) return last_;
  for (const Range& r : ranges_)
    if (port >= r.first && port - r.first < r.count) return last_ = &r;
  return nullptr;
}

std::uint8_t IoBus::read(std::uint16_t port) const {
  const Range* r = find(port);
  return r && r->read ? r->read(port) : floating_bus;
}

void IoBus::write(std::uint16_t port, std::uint8_t value) const {
  const Range* r = find(port);
  if (r && r->write) r->write(port, value);
}

}  // namespace platform
