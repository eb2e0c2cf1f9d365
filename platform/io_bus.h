#pragma once
// The ISA I/O bus: devices claim port ranges. An unclaimed port floats: it reads
// 0xFF and a write to it goes nowhere, so "no card at that address" is just an
// empty range.

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

constexpr std::uint8_t floating_bus = 0xFF;

class IoBus {
 public:
  using Reader = std::function<std::uint8_t(std::uint16_t port)>;
  using Writer = std::function<void(std::uint16_t port, std::uint8_t value)>;

  void claim(std::uint16_t first, std::uint16_t count, Reader read, Writer write);
  std::uint8_t read(std::uint16_t port) const;
  void write(std::uint16_t port, std::uint8_t value) const;

 private:
  struct Range {
    std::uint16_t first, count;
    Reader read;
    Writer write;
  };
  const Range* find(std::uint16_t port) const;
  std::vector<Range> ranges_;
  // The range found last: a program polls one port over and over.
  mutable const Range* last_ = nullptr;
};

}  // namespace platform
