#pragma once
// A voice bank file as kezlib writes it: five voice messages and the name block,
// and the demo bank, whose voices are the virtual keyboard's own, for the slots
// a new bank leaves unfilled.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/fm/voice_params.h"

namespace programs {

constexpr int bank_slots = 5;
constexpr std::size_t voice_message_bytes = 72;
constexpr std::size_t bank_file_bytes = 493;
constexpr std::size_t name_chars = 25;  // a name slot holds 25 characters and its zero byte

using VoiceHeader = std::array<std::uint8_t, 3>;  // bytes 1..3 of a voice message
using VoiceMessage = std::array<std::uint8_t, voice_message_bytes>;

struct BankSlot {
  VoiceHeader header{};
  instrument::VoiceData data{};
  std::string name;
};
using BankImage = std::array<BankSlot, bank_slots>;

// The demo bank: the keyboard's initial voices with their names.
BankImage demo_bank();

// F0, the header, the data as nibbles, the checksum and F7.
VoiceMessage voice_message(const VoiceHeader& header, const instrument::VoiceData& data);

// A name as a name slot holds it: cut to 25 characters, and anything but
// printable ASCII as "?", since the editor shows names on its own screen.
std::string slot_name(std::string_view name);

// The 493 bytes of a bank file. Each slot's data byte 0 becomes its bank
// number, so that the keyboard stores the voice where the bank puts it.
std::vector<std::uint8_t> bank_file(const BankImage& bank);

// A header that can travel: all three bytes below 0x80; else nothing.
std::optional<VoiceHeader> valid_header(const std::optional<VoiceHeader>& header);

}  // namespace programs
