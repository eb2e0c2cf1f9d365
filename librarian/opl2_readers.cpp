// The PC sound cards' instrument files: SBI, IBK, AdLib INS and BNK, OP2 and
// the WAD that carries an OP2 bank as its GENMIDI lump.
#include <array>
#include <string>

#include "librarian/opl2_tables.h"
#include "librarian/source_readers.h"

namespace librarian::readers {

namespace {

using Bytes = std::span<const std::uint8_t>;

// SBI and IBK keep an instrument as its registers in this order, then padding.
namespace record {
// from_record reads offsets 0 to 10 of these 16 bytes, so a record cut short by its last padding
// byte still reads within bounds.
constexpr std::size_t bytes = 16;
constexpr std::size_t m20 = 0, c20 = 1, m40 = 2, c40 = 3, m60 = 4, c60 = 5, m80 = 6, c80 = 7, me0 = 8, ce0 = 9, c0 = 10;
}  // namespace record

// Reads up to at + 10 without a size check, so the caller must have tested the length first.
// read_sbi and read_ibk do so before they call it.
Opl2Instrument from_record(Bytes b, std::size_t at) {
  using namespace record;
  Opl2Instrument i;
  // The record alternates modulator and carrier, while Opl2Operator runs register by register. The
  // braces fill it in member order: 0x20, 0x40, 0x60, 0x80, 0xE0. All five are bytes, so a swapped
  // pair would compile and quietly give a wrong sound.
  i.modulator = {b[at + m20], b[at + m40], b[at + m60], b[at + m80], b[at + me0]};
  i.carrier = {b[at + c20], b[at + c40], b[at + c60], b[at + c80], b[at + ce0]};
  i.feedback_connection = b[at + c0];
  return i;
}

namespace sbi {
constexpr std::string_view magic = "SBI\x1A", magic_other = "SBI\x1D";  // some writers put 0x1D
constexpr std::size_t name_offset = 4, name_bytes = 32, record_offset = 36;
constexpr std::size_t bytes = record_offset + record::bytes;  // 52
// read_sbi takes this as its lower limit. At 51 bytes the last register still sits at 36 + 10 =
// 46, so what is lacking is padding alone.
constexpr std::size_t short_bytes = bytes - 1;                // with four bytes of padding
}  // namespace sbi

namespace ibk {
constexpr std::string_view magic = "IBK\x1A";
constexpr std::size_t instruments = 128, records_offset = 4, name_bytes = 9;
// 4 + 128 * 16 = 2052: the names follow all the records in one block, so entry n takes its
// registers and its name from two separate places.
constexpr std::size_t names_offset = records_offset + instruments * record::bytes;
constexpr std::size_t bytes = names_offset + instruments * name_bytes;  // 3204
}  // namespace ibk

// AdLib's 13 operator fields, in their order in INS and BNK.
enum AdlibField : std::size_t { ksl, mult, fb, ar, sl, egt, dr, rr, tl, am, vib, ksr, con, adlib_fields };
// The highest value of each field, indexed by AdlibField. This table and the names below must keep
// the enum's order, since ins_error uses one index for the value, its limit and its name.
constexpr std::array<unsigned, adlib_fields> adlib_top{3, 15, 7, 15, 15, 1, 15, 15, 63, 1, 1, 1, 1};
constexpr std::array<std::string_view, adlib_fields> adlib_field_names{"KSL", "MULT", "FB", "AR",  "SL",  "EGT", "DR",
                                                                       "RR",  "TL",   "AM", "VIB", "KSR", "CON"};
using AdlibOperator = std::array<unsigned, adlib_fields>;

// Packs the separate fields into register bytes. FB and CON are left out because they belong to
// the whole instrument. Each number is masked to its width, so an oversized value from a BNK file,
// which has no range check, cannot spill into a neighbouring field.
Opl2Operator from_adlib(const AdlibOperator& f, unsigned wave) {
  Opl2Operator op;
  // The switches count as on for any value but 0. AM 1, EGT 1 and MULT 1 with the others 0 give
  // 0x80 + 0x20 + 0x01 = 0xA1.
  op.characteristic = static_cast<std::uint8_t>((f[am] ? opl2::am_bit : 0) | (f[vib] ? opl2::vib_bit : 0) |
                                                (f[egt] ? opl2::egt_bit : 0) | (f[ksr] ? opl2::ksr_bit : 0) |
                                                (f[mult] & opl2::mult_mask));
  op.scale_level = static_cast<std::uint8_t>(((f[ksl] & 3u) << opl2::ksl_shift) | (f[tl] & opl2::tl_mask));
  // The first rate goes into the high four bits: AR 15 and DR 4 give 0xF4. put_operator takes them
  // apart again the same way.
  op.attack_decay =
      static_cast<std::uint8_t>(((f[ar] & opl2::rate_mask) << opl2::rate_shift) | (f[dr] & opl2::rate_mask));
  op.sustain_release =
      static_cast<std::uint8_t>(((f[sl] & opl2::rate_mask) << opl2::rate_shift) | (f[rr] & opl2::rate_mask));
  op.wave = static_cast<std::uint8_t>(wave & opl2::wave_mask);
  return op;
}

// Feedback and connection are the modulator's fields.
Opl2Instrument from_adlib(const AdlibOperator& m, const AdlibOperator& c, unsigned mwave, unsigned cwave) {
  Opl2Instrument i;
  i.modulator = from_adlib(m, mwave);
  i.carrier = from_adlib(c, cwave);
  i.feedback_connection =
      static_cast<std::uint8_t>(((m[fb] & opl2::feedback_mask) << opl2::feedback_shift) | (m[con] & 1u));
  return i;
}

namespace ins {
constexpr std::size_t bytes = 80, early_bytes = 54;  // early files end before the wave selects
// An INS field is a 16-bit word, hence 2 * adlib_fields: the modulator begins at 2, the carrier at
// 28 and the wave selects at 54 and 56. An early file of 54 bytes thus ends exactly where the
// first wave select would be.
constexpr std::size_t modulator_offset = 2, carrier_offset = modulator_offset + 2 * adlib_fields;
constexpr std::size_t modulator_wave = carrier_offset + 2 * adlib_fields, carrier_wave = modulator_wave + 2;
constexpr unsigned wave_top = 3;
}  // namespace ins

// Widens the 13 words without judging them. The range check is in ins_error, which has to pass
// before this is called, for the file's size as well.
AdlibOperator ins_operator(Bytes b, std::size_t at) {
  AdlibOperator f{};
  for (std::size_t k = 0; k < adlib_fields; ++k) f[k] = u16(b, at + 2 * k);
  return f;
}

namespace bnk {
constexpr std::string_view signature = "ADLIB-";
constexpr std::size_t signature_offset = 2, count_offset = 10, names_at_offset = 12, data_at_offset = 16;
constexpr std::size_t header_bytes = 28;
constexpr std::size_t name_record_bytes = 12, name_index = 0, name_used = 2, name_text = 3, name_bytes = 9;
// Here a field is one byte, unlike in INS: the modulator begins at 2, the carrier at 15, and the
// two waves at 28 and 29 close the 30-byte record.
constexpr std::size_t data_record_bytes = 30, data_percussive = 0, data_modulator = 2,
                      data_carrier = data_modulator + adlib_fields, data_modulator_wave = data_carrier + adlib_fields,
                      data_carrier_wave = data_modulator_wave + 1;
}  // namespace bnk

namespace op2 {
constexpr std::string_view magic = "#OPL_II#";
constexpr std::size_t instruments = 175, melodic = 128, first_percussion_key = 35;
// A record is 4 bytes of head and two voices of 16 bytes. first_voice points at the first of them,
// and the second is not read.
constexpr std::size_t records_offset = magic.size(), record_bytes = 36, name_bytes = 32;
constexpr std::size_t names_offset = records_offset + instruments * record_bytes;
constexpr std::size_t bytes = names_offset + instruments * name_bytes;  // 11908
constexpr unsigned fixed_pitch_flag = 0x01, double_voice_flag = 0x04;
constexpr std::size_t flags = 0, fixed_note = 3, first_voice = 4;
// One voice of a record.
constexpr std::size_t m20 = 0, m60 = 1, m80 = 2, me0 = 3, mksl = 4, mtl = 5, c0 = 6, c20 = 7, c60 = 8, c80 = 9,
                      ce0 = 10, cksl = 11, ctl = 12, note_offset = 14;
constexpr std::uint8_t ksl_bits = 0xC0;
}  // namespace op2

namespace wad {
constexpr std::string_view iwad = "IWAD", pwad = "PWAD", lump = "GENMIDI";
constexpr std::size_t header_bytes = 12, count_offset = 4, directory_offset = 8;
constexpr std::size_t entry_bytes = 16, entry_size = 4, entry_name = 8, name_bytes = 8;
}  // namespace wad

// OP2 keeps the two parts of register 0x40 in separate bytes. Each is masked before they are
// joined, so stray bits in one cannot alter the other: 0x80 and 0x12 give 0x92.
std::uint8_t scale_level(std::uint8_t ksl_byte, std::uint8_t tl_byte) {
  return static_cast<std::uint8_t>((ksl_byte & op2::ksl_bits) | (tl_byte & opl2::tl_mask));
}

// Needs at least op2::bytes in b and checks nothing itself, so its result is always true. Offsets
// count from the start of b: for a WAD the caller must pass the lump, not the whole file.
bool read_op2_records(Bytes b, VoiceSource& out) {
  for (std::size_t n = 0; n < op2::instruments; ++n) {
    const std::size_t r = op2::records_offset + n * op2::record_bytes;
    const std::size_t v = r + op2::first_voice;
    const unsigned flags = u16(b, r + op2::flags);
    Opl2Instrument i;
    i.modulator = {b[v + op2::m20], scale_level(b[v + op2::mksl], b[v + op2::mtl]), b[v + op2::m60], b[v + op2::m80],
                   b[v + op2::me0]};
    i.carrier = {b[v + op2::c20], scale_level(b[v + op2::cksl], b[v + op2::ctl]), b[v + op2::c60], b[v + op2::c80],
                 b[v + op2::ce0]};
    i.feedback_connection = b[v + op2::c0];
    // Read as signed because an offset may go down: 0xFFF4 is -12, an octave lower, which
    // convert_opl2 puts into the ratios if the keyboard has both results.
    i.note_offset = s16(b, v + op2::note_offset);
    i.fixed_pitch = (flags & op2::fixed_pitch_flag) != 0;
    // Kept even when the flag is clear, and then without effect: convert_opl2 looks at it only for
    // a fixed pitch.
    i.fixed_note = b[r + op2::fixed_note];
    i.second_voice = (flags & op2::double_voice_flag) != 0;
    i.percussion = n >= op2::melodic;
    // Entry 128 is key 35 and the last, 174, is key 81. The conversion does not use the key, but
    // it stays with the instrument in v.opl2.
    if (i.percussion) i.percussion_key = static_cast<int>(op2::first_percussion_key + n - op2::melodic);
    out.voices.push_back(converted(i, name_at(b, op2::names_offset + n * op2::name_bytes, op2::name_bytes)));
  }
  return true;
}

// The path goes first, so that a dot in a directory's name is not taken for the extension:
// "a.b/horn" gives "horn". Only the last dot cuts, so "piano.v2.ins" gives "piano.v2", and a name
// that begins with its only dot stays whole.
std::string file_stem(std::string_view file) {
  const std::size_t slash = file.find_last_of("/\\");
  if (slash != std::string_view::npos) file.remove_prefix(slash + 1);
  const std::size_t dot = file.rfind('.');
  if (dot != std::string_view::npos && dot > 0) file = file.substr(0, dot);
  return std::string(file);
}

}  // namespace

// The common last step of the readers here. The source registers are kept beside the converted
// voice, so what the conversion could only mark, such as a fixed note, can still be looked up.
SourceVoice converted(const Opl2Instrument& instrument, std::string name) {
  Conversion c = convert_opl2(instrument);
  SourceVoice v;
  v.data = c.data;
  v.name = std::move(name);
  v.marks = std::move(c.marks);
  v.opl2 = instrument;
  return v;
}

bool is_sbi(Bytes b) { return begins_with(b, sbi::magic) || begins_with(b, sbi::magic_other); }
bool is_ibk(Bytes b) { return begins_with(b, ibk::magic); }
bool is_op2(Bytes b) { return begins_with(b, op2::magic); }
bool is_wad(Bytes b) { return begins_with(b, wad::iwad) || begins_with(b, wad::pwad); }
// The signature stands behind two other bytes, which are not compared.
bool is_bnk(Bytes b) { return begins_with(b, bnk::signature, bnk::signature_offset); }

// Tests the size but not the magic, which is left to is_sbi. Bytes after the record are ignored,
// and out.format is set even when the read fails.
bool read_sbi(Bytes b, std::string_view file, VoiceSource& out, std::string& error) {
  out.format = SourceFormat::sbi;
  if (b.size() < sbi::short_bytes) {
    error = size_error(file, b.size(), "an SBI file", sbi::bytes) + " (some " + std::to_string(sbi::short_bytes) + ")";
    return false;
  }
  out.voices.push_back(converted(from_record(b, sbi::record_offset), name_at(b, sbi::name_offset, sbi::name_bytes)));
  return true;
}

bool read_ibk(Bytes b, std::string_view file, VoiceSource& out, std::string& error) {
  out.format = SourceFormat::ibk;
  if (b.size() < ibk::bytes) {
    error = size_error(file, b.size(), "an IBK file", ibk::bytes);
    return false;
  }
  for (std::size_t n = 0; n < ibk::instruments; ++n)
    out.voices.push_back(converted(from_record(b, ibk::records_offset + n * record::bytes),
                                   name_at(b, ibk::names_offset + n * ibk::name_bytes, ibk::name_bytes)));
  return true;
}

bool read_op2(Bytes b, std::string_view file, VoiceSource& out, std::string& error) {
  out.format = SourceFormat::op2;
  if (b.size() < op2::bytes) {
    error = size_error(file, b.size(), "an OP2 bank", op2::bytes);
    return false;
  }
  return read_op2_records(b, out);
}

bool read_wad(Bytes b, std::string_view file, VoiceSource& out, std::string& error) {
  out.format = SourceFormat::wad;
  const std::string f(file);
  if (b.size() < wad::header_bytes) {
    error = size_error(file, b.size(), "a WAD file's header", wad::header_bytes);
    return false;
  }
  const std::uint32_t count = u32(b, wad::count_offset), directory = u32(b, wad::directory_offset);
  // The order matters: once directory is known to lie within the file, the subtraction cannot
  // wrap. Dividing, instead of multiplying count, keeps a huge count from overflowing. In a
  // 40-byte file with its directory at 12, 28 / 16 leaves room for one entry, so a count of 2 is
  // refused.
  if (directory > b.size() || count > (b.size() - directory) / wad::entry_bytes) {
    error = f + ": its directory of " + std::to_string(count) + " lumps at offset " + std::to_string(directory) +
            " runs past the end of the file (" + std::to_string(b.size()) + " bytes)";
    return false;
  }
  // As the games look a lump up, the last of the name counts.
  std::size_t found = count;
  // No break at a match, since a later lump of the same name must replace it: with matches at 3
  // and 40, found ends as 40. If there is none it keeps the value count, which is no valid index
  // and so means "not found", also for an empty directory.
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t e = directory + n * wad::entry_bytes;
    if (name_at(b, e + wad::entry_name, wad::name_bytes) == wad::lump) found = n;
  }
  if (found == count) {
    error = f + ": no voices found: the WAD holds no " + std::string(wad::lump) + " lump among its " +
            std::to_string(count) + " lumps";
    return false;
  }
  const std::size_t e = directory + found * wad::entry_bytes;
  const std::uint32_t at = u32(b, e), size = u32(b, e + wad::entry_size);
  // Compared by subtraction for the same reason as the directory: at + size could overflow 32 bits
  // and seem to fit. A lump of size 0 gets past this and is left to the checks below.
  if (at > b.size() || size > b.size() - at) {
    error = f + ": its " + std::string(wad::lump) + " lump of " + std::to_string(size) + " bytes at offset " +
            std::to_string(at) + " runs past the end of the file (" + std::to_string(b.size()) + " bytes)";
    return false;
  }
  const Bytes lump = b.subspan(at, size);
  const std::string where = f + ": its " + std::string(wad::lump) + " lump";
  // Asked before the size, so that a lump of another kind is reported as such and not as a bank
  // that is too short.
  if (!is_op2(lump)) {
    error = where + " does not begin with \"" + std::string(op2::magic) + "\"";
    return false;
  }
  if (lump.size() < op2::bytes) {
    error = where + " has " + std::to_string(lump.size()) + " bytes, an OP2 bank has " + std::to_string(op2::bytes);
    return false;
  }
  return read_op2_records(lump, out);
}

bool read_bnk(Bytes b, std::string_view file, VoiceSource& out, std::string& error) {
  out.format = SourceFormat::bnk;
  const std::string f(file);
  if (b.size() < bnk::header_bytes) {
    error = size_error(file, b.size(), "an AdLib BNK file's header", bnk::header_bytes);
    return false;
  }
  const std::size_t count = u16(b, bnk::count_offset);
  const std::uint32_t names = u32(b, bnk::names_at_offset), data = u32(b, bnk::data_at_offset);
  // With this passed, every name record lies inside the file and the loop can read its fields
  // unchecked. A count of 0 is accepted and gives no voices.
  if (names > b.size() || count > (b.size() - names) / bnk::name_record_bytes) {
    error = f + ": its list of " + std::to_string(count) + " names at offset " + std::to_string(names) +
            " runs past the end of the file (" + std::to_string(b.size()) + " bytes)";
    return false;
  }
  for (std::size_t n = 0; n < count; ++n) {
    const std::size_t r = names + n * bnk::name_record_bytes;
    // Skipped before its index is looked at, so whatever a deleted entry points at cannot make the
    // file fail. It still counts in the name number that the error below reports.
    if (b[r + bnk::name_used] == 0) continue;  // a deleted entry
    const std::size_t index = u16(b, r + bnk::name_index);
    std::string name = name_at(b, r + bnk::name_text, bnk::name_bytes);
    // The name chooses its data record by index, so voices come out in the order of the names, and
    // two names may share a record. The offset is not used for reading until the check below has
    // passed.
    const std::size_t d = data + index * bnk::data_record_bytes;
    if (data > b.size() || index >= (b.size() - data) / bnk::data_record_bytes) {
      error = f + ": name " + std::to_string(n + 1) + " (\"" + name + "\") points at instrument " +
              std::to_string(index) + ", past the end of the file (" + std::to_string(b.size()) + " bytes)";
      // Voices of earlier names are already in out at this point.
      return false;
    }
    AdlibOperator m{}, c{};
    for (std::size_t k = 0; k < adlib_fields; ++k) {
      m[k] = b[d + bnk::data_modulator + k];
      c[k] = b[d + bnk::data_carrier + k];
    }
    Opl2Instrument i = from_adlib(m, c, b[d + bnk::data_modulator_wave], b[d + bnk::data_carrier_wave]);
    i.percussion = b[d + bnk::data_percussive] != 0;
    out.voices.push_back(converted(i, std::move(name)));
  }
  return true;
}

// An INS file has no magic: its size, a zero first word and every field within
// its range tell it.
std::string ins_error(Bytes b, std::string_view file) {
  // The size must be exactly one of the two, and this test must stay first: it keeps the reads
  // below in bounds. The carrier's last field ends at byte 54, which is just inside an early file.
  if (b.size() != ins::bytes && b.size() != ins::early_bytes)
    return size_error(file, b.size(), "an AdLib INS file", ins::bytes) + " (early ones " +
           std::to_string(ins::early_bytes) + ")";
  if (u16(b, 0) != 0) return std::string(file) + ": not an AdLib INS file: its first word is not 0";
  for (std::size_t op = 0; op < 2; ++op) {
    const std::size_t at = op == 0 ? ins::modulator_offset : ins::carrier_offset;
    for (std::size_t k = 0; k < adlib_fields; ++k) {
      const unsigned v = u16(b, at + 2 * k);
      if (v > adlib_top[k])
        return std::string(file) + ": not an AdLib INS file: the " + (op == 0 ? "modulator" : "carrier") + "'s " +
               std::string(adlib_field_names[k]) + " at offset " + std::to_string(at + 2 * k) + " is " +
               std::to_string(v) + ", above " + std::to_string(adlib_top[k]);
    }
  }
  // An early file has no wave selects, and reading them would run past its end.
  if (b.size() == ins::bytes)
    for (std::size_t at : {ins::modulator_wave, ins::carrier_wave})
      if (u16(b, at) > ins::wave_top)
        return std::string(file) + ": not an AdLib INS file: the wave select at offset " + std::to_string(at) + " is " +
               std::to_string(u16(b, at)) + ", above " + std::to_string(ins::wave_top);
  return "";
}

// Runs the full check and drops the message, so the file name can be empty here. read_ins runs it
// again with the real name to have the text.
bool is_ins(Bytes b) { return ins_error(b, "").empty(); }

bool read_ins(Bytes b, std::string_view file, VoiceSource& out, std::string& error) {
  out.format = SourceFormat::ins;
  error = ins_error(b, file);
  if (!error.empty()) return false;
  const bool waves = b.size() == ins::bytes;
  // An early file gets wave 0, the OPL2's plain sine, for both operators.
  Opl2Instrument i = from_adlib(ins_operator(b, ins::modulator_offset), ins_operator(b, ins::carrier_offset),
                                waves ? u16(b, ins::modulator_wave) : 0, waves ? u16(b, ins::carrier_wave) : 0);
  // An INS voice takes its name from the file, not from the bytes.
  out.voices.push_back(converted(i, file_stem(file)));
  return true;
}

}  // namespace librarian::readers
