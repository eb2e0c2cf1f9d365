// The suite's own files: bank files, dumps and any stream of voice messages.
#include <string>

#include "librarian/source_readers.h"
#include "librarian/voice_message.h"

namespace librarian::readers {

namespace {

constexpr std::size_t voice_section_bytes = bank_file::slots * voice_message::bytes;

SourceVoice from_message(std::span<const std::uint8_t> b, std::size_t at) {
  const auto m = b.subspan(at).first<voice_message::bytes>();
  SourceVoice v;
  v.data = voice_data_of(m);
  v.header = VoiceHeader{m[1], m[2], m[3]};
  if (!checksum_matches(m)) v.marks.emplace_back("checksum wrong");
  return v;
}

bool messages_at_start(std::span<const std::uint8_t> b) {
  if (b.size() < voice_section_bytes) return false;
  for (std::size_t n = 0; n < bank_file::slots; ++n)
    if (!is_voice_message(b.subspan(n * voice_message::bytes, voice_message::bytes))) return false;
  return true;
}

}  // namespace

// The name block's frame around the names, after at least one voice message
// in its place: a slot that holds none is then damage to be told, not a
// reason to number the others differently.
bool is_bank_file(std::span<const std::uint8_t> b) {
  if (b.size() < bank_file::bytes || b[bank_file::names_offset] != bank_file::names_start ||
      b[bank_file::names_offset + 1] != bank_file::names_marker || b[bank_file::bytes - 1] != bank_file::names_end)
    return false;
  for (std::size_t n = 0; n < bank_file::slots; ++n)
    if (is_voice_message(b.subspan(n * voice_message::bytes, voice_message::bytes))) return true;
  return false;
}

bool is_dump(std::span<const std::uint8_t> b) { return messages_at_start(b); }

bool read_bank_file(std::span<const std::uint8_t> b, std::string_view file, VoiceSource& out, std::string& error) {
  out.format = SourceFormat::bank_file;
  for (std::size_t n = 0; n < bank_file::slots; ++n) {
    const std::size_t at = n * voice_message::bytes;
    if (!is_voice_message(b.subspan(at, voice_message::bytes))) {
      error = std::string(file) + ": voice " + std::to_string(n + 1) + " at offset " + std::to_string(at) +
              " is not a voice message (F0 43 76 ... F7, 72 bytes)";
      return false;
    }
    SourceVoice v = from_message(b, at);
    v.name = name_at(b, bank_file::first_name_offset + n * bank_file::name_slot_bytes, bank_file::name_chars);
    out.voices.push_back(std::move(v));
  }
  return true;
}

void read_dump(std::span<const std::uint8_t> b, VoiceSource& out) {
  out.format = SourceFormat::dump;
  for (std::size_t n = 0; n < bank_file::slots; ++n) out.voices.push_back(from_message(b, n * voice_message::bytes));
}

// Inside a system-exclusive message every byte is below 0x80, so a voice
// message can only start at an 0xF0 that no other message holds.
void read_syx(std::span<const std::uint8_t> b, VoiceSource& out) {
  out.format = SourceFormat::syx;
  std::size_t at = 0;
  while (at + voice_message::bytes <= b.size()) {
    if (is_voice_message(b.subspan(at, voice_message::bytes))) {
      out.voices.push_back(from_message(b, at));
      at += voice_message::bytes;
    } else {
      ++at;
    }
  }
}

}  // namespace librarian::readers
