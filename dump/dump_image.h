#pragma once
// The full bulk dump of the keyboard's memory and its four sections.

#include <array>
#include <cstddef>
#include <cstdint>

namespace dump {

constexpr std::size_t dump_bytes = 13158;

struct Section {
  char option;                // the option letter that selects it
  std::size_t start;          // inclusive
  std::size_t end;            // exclusive
  const char* name;           // in messages: "the voice section"
  std::size_t message_bytes;  // each of its messages, where the keyboard's are of one size; 0: any
};

// In dump order; a file holds the selected sections in this order.
// clang-format off
constexpr std::array<Section, 4> sections{{
    {'v', 0, 360,         "voice",   72},    // the five voice messages
    {'m', 360, 10418,     "melody",  0},     // the melody song memory
    {'c', 10418, 12468,   "chord",   410},   // the five chord bank messages
    {'d', 12468, 13158,   "drummer", 0},     // the custom drummer
}};
// clang-format on

using DumpBuffer = std::array<std::uint8_t, dump_bytes>;

// Which sections are chosen, by their place in `sections`.
using SectionChoice = std::array<bool, sections.size()>;

}  // namespace dump
