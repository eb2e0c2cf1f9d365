#pragma once
// The readers behind read_voice_source, one per family of formats. Each is
// given bytes it has been chosen for and the file name for its messages; each
// gives false with a message that says where the file is damaged.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "librarian/voice_source.h"

namespace librarian::readers {

// Little-endian fields; callers check the bounds first.
inline unsigned u16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<unsigned>(b[at] | (b[at + 1] << 8));
}
inline int s16(std::span<const std::uint8_t> b, std::size_t at) { return static_cast<std::int16_t>(u16(b, at)); }
inline std::uint32_t u32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(u16(b, at)) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}
inline bool begins_with(std::span<const std::uint8_t> b, std::string_view text, std::size_t at = 0) {
  if (b.size() < at + text.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (b[at + i] != static_cast<std::uint8_t>(text[i])) return false;
  return true;
}
// A name of at most `size` bytes, ending at its first zero byte; what a
// terminal cannot show becomes '?', and trailing blanks go.
std::string name_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t size);

// The extension of the file's own name with its dot, in lower case; "" when
// it has none.
std::string lower_extension(std::string_view file);
// Whether the extension is one of the OPL2 instrument files' (".sbi", ".ibk",
// ".op2", ".wad", ".bnk", ".ins", case ignored).
bool named_as_instrument_file(std::string_view file);

// "x.ibk: 3000 bytes, an IBK file has 3204"
std::string size_error(std::string_view file, std::size_t size, std::string_view what, std::size_t expected);

// The suite's own: a bank file, the voices of a dump, voice messages in any stream.
bool is_bank_file(std::span<const std::uint8_t> b);
bool is_dump(std::span<const std::uint8_t> b);
bool read_bank_file(std::span<const std::uint8_t> b, std::string_view file, VoiceSource& out, std::string& error);
void read_dump(std::span<const std::uint8_t> b, VoiceSource& out);
void read_syx(std::span<const std::uint8_t> b, VoiceSource& out);

// The OPL2 instrument files, each found by its magic (INS by its content).
bool is_sbi(std::span<const std::uint8_t> b);
bool is_ibk(std::span<const std::uint8_t> b);
bool is_op2(std::span<const std::uint8_t> b);
bool is_wad(std::span<const std::uint8_t> b);
bool is_bnk(std::span<const std::uint8_t> b);
bool is_ins(std::span<const std::uint8_t> b);
bool read_sbi(std::span<const std::uint8_t> b, std::string_view file, VoiceSource& out, std::string& error);
bool read_ibk(std::span<const std::uint8_t> b, std::string_view file, VoiceSource& out, std::string& error);
bool read_op2(std::span<const std::uint8_t> b, std::string_view file, VoiceSource& out, std::string& error);
bool read_wad(std::span<const std::uint8_t> b, std::string_view file, VoiceSource& out, std::string& error);
bool read_bnk(std::span<const std::uint8_t> b, std::string_view file, VoiceSource& out, std::string& error);
bool read_ins(std::span<const std::uint8_t> b, std::string_view file, VoiceSource& out, std::string& error);
// Why a file named as an INS file is not one (its size, or the field out of range).
std::string ins_error(std::span<const std::uint8_t> b, std::string_view file);

// An OPL2 instrument converted, with its name and marks.
SourceVoice converted(const Opl2Instrument& instrument, std::string name);

}  // namespace librarian::readers
