#pragma once
// What is known of the layout of the keyboard's bulk dump: every section is a
// row of whole system-exclusive messages, and the voice and chord sections are
// five of the keyboard's own messages of one size each. Their header bytes
// after the manufacturer and model are the keyboard's and are not looked at.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dump/dump_image.h"

namespace dump {

// Where and why a row of bytes stops being whole system-exclusive messages
// (each F0, data bytes below 0x80, F7). Real-time bytes (0xF8 and above) may
// stand anywhere: they belong to no message. The reason names the byte by its
// offset counted from `first_number`.
struct MessageBreak {
  std::size_t at;      // the offset of the byte that breaks it (the size when the row ends inside a message)
  std::string reason;  // in words: "byte 5 is 6E where a message begins with F0"
};
std::optional<MessageBreak> first_message_break(std::span<const std::uint8_t> bytes, std::size_t first_number = 0);

// The first fault of the chosen sections of a received dump, in words ("the
// chord section: ..."), or none when they are as the keyboard sends them.
std::optional<std::string> layout_fault(const DumpBuffer& buffer, const SectionChoice& chosen);

}  // namespace dump
