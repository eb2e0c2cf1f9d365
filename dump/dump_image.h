#pragma once
// The full bulk dump of the keyboard's memory and its four sections.

#include <array>
#include <cstddef>
#include <cstdint>

namespace dump {

constexpr std::size_t dump_bytes = 13158;

struct Section {
  char option;        // the option letter that selects it
  std::size_t start;  // inclusive
  std::size_t end;    // exclusive
};

// In dump order; a file holds the selected sections in this order.
// clang-format off
constexpr std::array<Section, 4> sections{{
    {'v', 0, 360},         // the five voice messages
    {'m', 360, 10418},     // the melody song memory
    {'c', 10418, 12468},   // the five chord bank messages
    {'d', 12468, 13158},   // the custom drummer
}};
// clang-format on

using DumpBuffer = std::array<std::uint8_t, dump_bytes>;

}  // namespace dump
