/*
 * Checks that bytes form system-exclusive messages and puts the first fault into words.
 * first_message_break walks a row of any length with one flag, inside or outside a message.
 * layout_fault picks the check for each chosen section: five messages of a fixed size, or that
 * walk when message_bytes is 0.
 */
#include "dump/dump_layout.h"

#include <cstdio>

#include "driver/keyboard_sysex.h"
#include "driver/midi_status.h"

namespace dump {

namespace {

constexpr std::size_t header_bytes = 3;  // F0, the manufacturer, the model
constexpr std::size_t keyboard_messages = 5;

std::string hex(std::uint8_t b) {
  char text[4];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

bool is_data(std::uint8_t b) { return (b & ~midi_status::data_mask) == 0; }

// The first byte of one of the keyboard's own messages that is not what it holds.
std::optional<std::size_t> keyboard_message_fault(std::span<const std::uint8_t> m) {
  constexpr std::uint8_t header[header_bytes] = {keyboard_sysex::start, keyboard_sysex::yamaha, keyboard_sysex::model};
  for (std::size_t i = 0; i < header_bytes; ++i)
    if (m[i] != header[i]) return i;
  // A real-time byte is a fault here, unlike in first_message_break, because the message has to
  // fill its fixed size exactly. The last byte is left to the F7 check below.
  for (std::size_t i = header_bytes; i + 1 < m.size(); ++i)
    if (!is_data(m[i])) return i;
  if (m.back() != keyboard_sysex::end) return m.size() - 1;
  return std::nullopt;
}

}  // namespace

std::optional<MessageBreak> first_message_break(std::span<const std::uint8_t> bytes, std::size_t first_number) {
  bool inside = false;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const std::uint8_t b = bytes[i];
    // This test comes before the others: a byte of F8 or above is not a data byte and would be
    // reported as a break.
    if (midi_status::is_realtime(b)) continue;
    if (!inside) {
      if (b != keyboard_sysex::start)
        return MessageBreak{
            i, "byte " + std::to_string(first_number + i) + " is " + hex(b) + " where a message begins with F0"};
      inside = true;
    } else if (b == keyboard_sysex::end) {
      inside = false;
    } else if (!is_data(b)) {
      // A second F0 before the F7 also ends up here, so a message that lost its end is reported at
      // the start of the next one.
      return MessageBreak{i, "byte " + std::to_string(first_number + i) + " is " + hex(b) +
                                 " inside a message, where only data bytes below 80 and the end F7 belong"};
    }
  }
  if (inside) return MessageBreak{bytes.size(), "it ends inside a message, before its F7"};
  return std::nullopt;
}

std::optional<std::string> layout_fault(const DumpBuffer& buffer, const SectionChoice& chosen) {
  for (std::size_t s = 0; s < sections.size(); ++s) {
    if (!chosen[s]) continue;
    const Section& sec = sections[s];
    const std::span<const std::uint8_t> bytes(buffer.data() + sec.start, sec.end - sec.start);
    const std::string what = std::string("the ") + sec.name + " section";
    if (sec.message_bytes) {
      for (std::size_t k = 0; k < keyboard_messages; ++k) {
        const std::size_t from = k * sec.message_bytes;
        if (auto i = keyboard_message_fault(bytes.subspan(from, sec.message_bytes))) {
          // The offset counts from the start of the whole dump: a fault in the first byte of the
          // third chord message (k = 2) is at 10418 + 820 + 0 = 11238.
          const std::size_t at = sec.start + from + *i;
          return what + " is five messages of " + std::to_string(sec.message_bytes) +
                 " bytes (F0 43 76 ... F7), but byte " + std::to_string(at) + " is " + hex(buffer[at]);
        }
      }
    } else if (auto b = first_message_break(bytes, sec.start)) {
      return what + " is whole system-exclusive messages (F0 ... F7), but " + b->reason;
    }
  }
  return std::nullopt;
}

}  // namespace dump
