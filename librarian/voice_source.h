#pragma once
// One reader for every file a voice can come from: the suite's bank files and
// dumps, any stream of the keyboard's voice messages, and the PC sound cards'
// two-operator instrument files, whose instruments are converted on reading.
// It takes the file's bytes; callers read the file.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/fm/voice_params.h"
#include "librarian/opl2_instrument.h"

namespace librarian {

enum class SourceFormat : std::uint8_t { bank_file, dump, syx, sbi, ibk, ins, bnk, op2, wad };

// How a listing names the format: "bank file", "dump", ".syx", "SBI", "IBK",
// "AdLib INS", "AdLib BNK", "OP2", "WAD".
std::string_view format_name(SourceFormat format);

// Bytes 1..3 of a voice message: the keyboard's own header after 0xF0.
using VoiceHeader = std::array<std::uint8_t, 3>;

struct SourceVoice {
  // The 33 data bytes; byte 0 is the slot it came from (0 for a converted one).
  instrument::VoiceData data{};
  // The header of its own voice message, when it came as one (bank file, dump,
  // .syx); a converted voice has none and takes the bank's.
  std::optional<VoiceHeader> header;
  std::string name;  // empty where the file has none
  // What could not be carried over, or is worth knowing: "percussion",
  // "additive", "note offset +7 not carried", "checksum wrong", ...
  std::vector<std::string> marks;
  // The instrument it was converted from, for an OPL2 file.
  std::optional<Opl2Instrument> opl2;
};

struct VoiceSource {
  SourceFormat format = SourceFormat::syx;
  std::vector<SourceVoice> voices;  // in the file's order; numbered from 1
};

// Reads every voice of a file, finding its format by content (the extension
// only words the error for a file that is none of them). False with a message
// that begins with the file name, as "x.txt: no voices found: not a bank file,
// dump, .syx or OPL instrument file" or "bank.ibk: 3000 bytes, an IBK file has
// 3204"; `out` is then empty.
bool read_voice_source(std::span<const std::uint8_t> bytes, std::string_view file_name, VoiceSource& out,
                       std::string& error);

}  // namespace librarian
