/*
 * Picks a reader for a file's bytes, runs it and turns a file without voices into an error.
 * read_voice_source tries the content tests in a fixed order and the first that fits decides, with
 * the .syx reader taking what is left; the file name plays no part in that choice. The extension
 * matters only afterwards, when not_found uses it to say what such a file lacks.
 */
#include "librarian/voice_source.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "librarian/source_readers.h"

namespace librarian {

namespace {

// Indexed by the value of SourceFormat, so the order here must stay that of the enum.
constexpr std::array<std::string_view, 9> format_names{"bank file", "dump",      ".syx", "SBI", "IBK",
                                                       "AdLib INS", "AdLib BNK", "OP2",  "WAD"};

// The instrument files found by their magic, and what a file of the
// extension lacks when the magic is not there.
struct MagicPromise {
  std::string_view extension;
  std::string_view lacking;
};
constexpr std::array<MagicPromise, 5> magic_promises{{
    {".sbi", "not an SBI file: it does not begin with \"SBI\" and 0x1A"},
    {".ibk", "not an IBK file: it does not begin with \"IBK\" and 0x1A"},
    {".op2", "not an OP2 bank: it does not begin with \"#OPL_II#\""},
    {".wad", "not a WAD file: it does not begin with \"IWAD\" or \"PWAD\""},
    {".bnk", "not an AdLib BNK file: it has no \"ADLIB-\" at offset 2"},
}};
constexpr std::string_view ins_extension = ".ins";  // found by its content, not a magic

// For a file that none of the contents fits, what its extension promised.
std::string not_found(std::span<const std::uint8_t> b, std::string_view file) {
  const std::string e = readers::lower_extension(file);
  for (const MagicPromise& p : magic_promises)
    if (e == p.extension) return std::string(file) + ": " + std::string(p.lacking);
  if (e == ins_extension) return readers::ins_error(b, file);
  return std::string(file) + ": no voices found: not a bank file, dump, .syx or OPL instrument file";
}

}  // namespace

std::string_view format_name(SourceFormat format) { return format_names[static_cast<std::size_t>(format)]; }

namespace readers {

std::string lower_extension(std::string_view file) {
  // The folders go first, or a dot in one would count: "old.wad/readme" has no extension.
  const std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot == std::string_view::npos) return "";
  std::string e(file.substr(dot));
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e;
}

bool named_as_instrument_file(std::string_view file) {
  const std::string e = lower_extension(file);
  // ".ins" has no entry in the magic table, so it is compared apart.
  return e == ins_extension || std::any_of(magic_promises.begin(), magic_promises.end(),
                                           [&e](const MagicPromise& p) { return e == p.extension; });
}

std::string name_at(std::span<const std::uint8_t> b, std::size_t at, std::size_t size) {
  std::string name;
  // Stops at the end of the bytes too, so a name field cut short by the file's end is read as far
  // as it goes.
  for (std::size_t i = at; i < at + size && i < b.size() && b[i] != 0; ++i)
    name += (b[i] >= 0x20 && b[i] < 0x7F) ? static_cast<char>(b[i]) : '?';
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return name;
}

std::string size_error(std::string_view file, std::size_t size, std::string_view what, std::size_t expected) {
  return std::string(file) + ": " + std::to_string(size) + " bytes, " + std::string(what) + " has " +
         std::to_string(expected);
}

}  // namespace readers

bool read_voice_source(std::span<const std::uint8_t> b, std::string_view file, VoiceSource& out, std::string& error) {
  using namespace readers;
  out = VoiceSource{};
  error.clear();
  bool ok = true;
  if (is_bank_file(b)) ok = read_bank_file(b, file, out, error);
  else if (is_dump(b)) read_dump(b, out);
  else if (is_sbi(b)) ok = read_sbi(b, file, out, error);
  else if (is_ibk(b)) ok = read_ibk(b, file, out, error);
  else if (is_op2(b)) ok = read_op2(b, file, out, error);
  else if (is_wad(b)) ok = read_wad(b, file, out, error);
  else if (is_bnk(b)) ok = read_bnk(b, file, out, error);
  else if (is_ins(b)) ok = read_ins(b, file, out, error);
  else read_syx(b, out);
  // read_dump and read_syx return nothing, so an empty list is the sign that they found no voice;
  // a reader that reports success without voices fails here as well.
  if (ok && out.voices.empty()) {
    ok = false;
    // A format of syx, which a fresh VoiceSource starts with, leads to the message chosen by
    // extension; any other format is named in the message itself.
    error = out.format == SourceFormat::syx
                ? not_found(b, file)
                : std::string(file) + ": no voices found in this " + std::string(format_name(out.format));
  }
  // Drops whatever a reader added before it failed, so callers never see half a file.
  if (!ok) out = VoiceSource{};
  return ok;
}

}  // namespace librarian
