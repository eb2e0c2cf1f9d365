/*
 * Builds and checks messages made of a header, data split into nibbles, a checksum and an end
 * byte. frame_message writes one, place_message turns a valid one into a memory offset, and
 * voice_slot converts that offset back to a slot number. data_byte and read_data check no bounds,
 * so the message must already be known to be long enough.
 */
#include "instrument/sysex_format.h"

namespace instrument {

namespace {

const Section* section_of_type(std::uint8_t type) {
  for (const Section& s : sections)
    if (s.type == type) return &s;
  return nullptr;
}

// Needs at least header plus trailer bytes, or the unsigned subtraction wraps.
std::span<const std::uint8_t> nibbles_of(std::span<const std::uint8_t> message) {
  return message.subspan(sysex::header_bytes, message.size() - sysex::header_bytes - sysex::trailer_bytes);
}

}  // namespace

std::uint8_t checksum(std::span<const std::uint8_t> nibbles) {
  unsigned sum = 0;
  for (std::uint8_t n : nibbles) sum += n;
  // Nibbles and checksum together add up to a multiple of 128: a sum of 130 gives 126, and 130 +
  // 126 = 256.
  return static_cast<std::uint8_t>(-sum & sysex::checksum_mask);
}

void frame_message(std::uint8_t type, std::span<const std::uint8_t> data, std::span<std::uint8_t> out) {
  out[0] = sysex::start;
  out[1] = sysex::yamaha;
  out[2] = sysex::model;
  out[sysex::type_offset] = type;
  std::size_t at = sysex::header_bytes;
  for (std::uint8_t b : data) {
    out[at++] = static_cast<std::uint8_t>(b >> sysex::nibble_bits);
    out[at++] = static_cast<std::uint8_t>(b & sysex::nibble_mask);
  }
  // The nibble range is taken from the size of out, so a span of the wrong length would checksum
  // the wrong bytes.
  out[at] = checksum(nibbles_of(out));
  out[at + 1] = sysex::end;
}

std::uint8_t data_byte(std::span<const std::uint8_t> message, std::size_t index) {
  std::size_t at = sysex::header_bytes + 2 * index;
  return static_cast<std::uint8_t>((message[at] << sysex::nibble_bits) | message[at + 1]);
}

void read_data(std::span<const std::uint8_t> message, std::span<std::uint8_t> data) {
  for (std::size_t k = 0; k < data.size(); ++k) data[k] = data_byte(message, k);
}

std::optional<std::size_t> place_message(std::span<const std::uint8_t> message) {
  // Guarantees that the fixed header positions exist before they are read.
  if (message.size() <= sysex::header_bytes + sysex::trailer_bytes) return std::nullopt;
  if (message[0] != sysex::start || message[1] != sysex::yamaha || message[2] != sysex::model ||
      message.back() != sysex::end)
    return std::nullopt;
  const Section* section = section_of_type(message[sysex::type_offset]);
  if (!section || message.size() != section->message_bytes) return std::nullopt;

  std::span<const std::uint8_t> nibbles = nibbles_of(message);
  for (std::uint8_t n : nibbles)
    if (n > sysex::nibble_mask) return std::nullopt;
  if (message[message.size() - sysex::trailer_bytes] != checksum(nibbles)) return std::nullopt;

  std::size_t slot = 0;
  // In a section with one slot, data byte 0 is ordinary content and is not checked.
  if (section->slots > 1) {
    slot = data_byte(message, 0);
    if (slot >= section->slots) return std::nullopt;
  }
  // Chord bank slot 2 lands at 10418 + 2 * 410 = 11238.
  return section->offset + slot * section->message_bytes;
}

std::optional<std::uint8_t> voice_slot(std::span<const std::uint8_t> message) {
  std::optional<std::size_t> at = place_message(message);
  if (!at || *at < voice_section.offset || *at >= voice_section.end()) return std::nullopt;
  return static_cast<std::uint8_t>((*at - voice_section.offset) / voice_section.message_bytes);
}

}  // namespace instrument
