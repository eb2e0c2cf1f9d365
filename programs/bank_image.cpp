/*
 * Builds voice messages and whole bank files, and takes the demo bank out of the virtual
 * keyboard's initial memory. The file builder passes each slot through the message builder, then
 * appends the name block.
 */
#include "programs/bank_image.h"

#include <algorithm>

#include "instrument/sysex_format.h"
#include "instrument/virtual_instrument.h"

namespace programs {

namespace {

namespace sysex = instrument::sysex;

constexpr std::uint8_t names_tag = 0x00;  // the name block: F0 00, five names, F7
constexpr std::size_t name_slot_bytes = 26;
constexpr std::uint8_t highest_data_byte = 0x7F;

// The demo bank's names, as examples/demo.kez holds them.
constexpr std::array<std::string_view, bank_slots> demo_names{"Electric Piano", "Brass", "Organ", "Strings", "Bass"};

}  // namespace

BankImage demo_bank() {
  const instrument::DumpImage memory = instrument::initial_memory();
  BankImage bank;
  for (int n = 0; n < bank_slots; ++n) {
    BankSlot& slot = bank[static_cast<std::size_t>(n)];
    const auto message =
        std::span(memory).subspan(static_cast<std::size_t>(n) * voice_message_bytes, voice_message_bytes);
    std::copy_n(message.begin() + 1, slot.header.size(), slot.header.begin());
    instrument::read_data(message, slot.data);
    slot.name = demo_names[static_cast<std::size_t>(n)];
  }
  return bank;
}

VoiceMessage voice_message(const VoiceHeader& header, const instrument::VoiceData& data) {
  VoiceMessage m{};
  m[0] = sysex::start;
  std::copy(header.begin(), header.end(), m.begin() + 1);
  // Each byte travels as two, high nibble first, since data bytes inside a SysEx message must stay
  // below 0x80: 0x5A becomes 05 0A.
  for (std::size_t k = 0; k < data.size(); ++k) {
    m[sysex::header_bytes + 2 * k] = static_cast<std::uint8_t>(data[k] >> sysex::nibble_bits);
    m[sysex::header_bytes + 2 * k + 1] = data[k] & sysex::nibble_mask;
  }
  // The checksum covers the nibbles and not the header, so it is taken after the loop has filled
  // them in.
  const auto nibbles = std::span(m).subspan(sysex::header_bytes, 2 * data.size());
  m[voice_message_bytes - 2] = instrument::checksum(nibbles);
  m[voice_message_bytes - 1] = sysex::end;
  return m;
}

std::string slot_name(std::string_view name) {
  std::string out(name.substr(0, name_chars));
  for (char& c : out)
    if (c < ' ' || c > '~') c = '?';
  return out;
}

std::vector<std::uint8_t> bank_file(const BankImage& bank) {
  std::vector<std::uint8_t> out;
  out.reserve(bank_file_bytes);
  for (int n = 0; n < bank_slots; ++n) {
    const BankSlot& slot = bank[static_cast<std::size_t>(n)];
    // A copy, as the bank is const. Byte 0 is set before the message is built because the checksum
    // covers it.
    instrument::VoiceData data = slot.data;
    data[0] = static_cast<std::uint8_t>(n);
    const VoiceMessage m = voice_message(slot.header, data);
    out.insert(out.end(), m.begin(), m.end());
  }
  out.push_back(sysex::start);
  out.push_back(names_tag);
  for (const BankSlot& slot : bank) {
    std::string name = slot_name(slot.name);
    // At most 25 characters come back, so at least one zero follows. The whole is 5 * 72 + 2 + 5 *
    // 26 + 1 = 493 bytes.
    name.resize(name_slot_bytes, '\0');
    out.insert(out.end(), name.begin(), name.end());
  }
  out.push_back(sysex::end);
  return out;
}

std::optional<VoiceHeader> valid_header(const std::optional<VoiceHeader>& header) {
  if (!header || std::any_of(header->begin(), header->end(), [](std::uint8_t b) { return b > highest_data_byte; }))
    return std::nullopt;
  return header;
}

}  // namespace programs
