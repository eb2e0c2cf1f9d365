/*
 * Builds whole instrument files in memory as byte vectors from OPL2 register values, so that what
 * a reader makes of them can be compared with known input. The builders append through
 * little-endian and zero-padded text helpers. The SBI and IBK builders share one register block,
 * the INS and BNK builders share the split of an operator into 13 fields, and the OP2 builder
 * writes an order of its own. Its bytes can serve as the data of a lump for the WAD builder.
 * Nothing is shared between calls: each builder starts a fresh vector and returns it.
 */
#pragma once
// Small instrument files built from their published layouts, for the readers'
// tests: each takes instruments as their OPL2 registers and gives the bytes.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "librarian/opl2_instrument.h"

namespace librarian_test {

using Bytes = std::vector<std::uint8_t>;
using librarian::Opl2Instrument;
using librarian::Opl2Operator;

// Low byte first, so 0x1234 is stored as 34 12. Bits above the sixteenth are dropped.
inline void put_u16(Bytes& b, unsigned v) {
  b.push_back(static_cast<std::uint8_t>(v & 0xFF));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_u32(Bytes& b, std::uint32_t v) {
  put_u16(b, v & 0xFFFF);
  put_u16(b, v >> 16);
}
// Writes exactly size bytes, so that the fields after it keep their offsets. "Piano" in 9 bytes
// gets four zeros; a name of 9 or more letters is cut and has no terminating zero.
inline void put_text(Bytes& b, std::string_view s, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) b.push_back(i < s.size() ? static_cast<std::uint8_t>(s[i]) : 0);
}
// Overwrites in place and does not grow the vector: at + 1 must already lie inside it.
inline void set_u16(Bytes& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}

// A plain FM instrument with every field distinct enough to be told apart.
inline Opl2Instrument sample_instrument(std::uint8_t seed = 0) {
  Opl2Instrument i;
  // Only the low three bits of the seed count, so seeds 0 to 7 differ and seed 8 gives the same
  // instrument as seed 0. Seed 3 gives 0x24 here, 0xA6 for the carrier's attack and decay, and
  // 0x0B for the feedback.
  i.modulator = {static_cast<std::uint8_t>(0x21 + (seed & 7)), 0x4C, 0xF2, 0x35, 0x01};
  i.carrier = {0x11, 0x80, static_cast<std::uint8_t>(0xA3 + (seed & 3)), 0x46, 0x02};
  i.feedback_connection = static_cast<std::uint8_t>(0x0A | (seed & 1));  // odd seeds additive
  return i;
}

// The 16 register bytes of SBI and IBK: 20, 23, 40, 43, 60, 63, 80, 83, E0, E3, C0, padding.
inline void put_registers(Bytes& b, const Opl2Instrument& i, std::size_t padding = 5) {
  for (std::uint8_t r :
       {i.modulator.characteristic, i.carrier.characteristic, i.modulator.scale_level, i.carrier.scale_level,
        i.modulator.attack_decay, i.carrier.attack_decay, i.modulator.sustain_release, i.carrier.sustain_release,
        i.modulator.wave, i.carrier.wave, i.feedback_connection})
    b.push_back(r);
  // The default of five zeros makes the block 11 + 5 = 16 bytes, the stride that the 128 records
  // of an IBK rely on.
  for (std::size_t k = 0; k < padding; ++k) b.push_back(0);
}

inline Bytes sbi_file(const Opl2Instrument& i, std::string_view name, std::uint8_t last_magic = 0x1A,
                      std::size_t padding = 5) {
  // With the default padding the file is 4 + 32 + 16 = 52 bytes. The last magic byte and the
  // padding are parameters so that variants of the format can be built too.
  Bytes b{'S', 'B', 'I', last_magic};
  put_text(b, name, 32);
  put_registers(b, i, padding);
  return b;
}

inline Bytes ibk_file(const std::vector<Opl2Instrument>& is, const std::vector<std::string>& names) {
  Bytes b{'I', 'B', 'K', 0x1A};
  // The bank has 128 slots whatever is given: missing ones get a default instrument and an empty
  // name, and extra ones are ignored. The size is therefore fixed at 4 + 128 * 16 + 128 * 9 = 3204
  // bytes.
  for (std::size_t n = 0; n < 128; ++n) put_registers(b, n < is.size() ? is[n] : Opl2Instrument{});
  for (std::size_t n = 0; n < 128; ++n) put_text(b, n < names.size() ? names[n] : "", 9);
  return b;
}

// AdLib's 13 fields of one operator: KSL, MULT, FB, AR, SL, EGT, DR, RR, TL, AM, VIB, KSR, CON.
// FB and CON count in the modulator's; the carrier's are left 0.
inline std::vector<unsigned> adlib_fields(const Opl2Operator& op, std::uint8_t c0, bool modulator) {
  if (!modulator) c0 = 0;
  // For example, a scale_level of 0x4C gives KSL 1 and TL 12, and a c0 of 0x0A gives FB 5 and CON
  // 0.
  return {static_cast<unsigned>(op.scale_level >> 6),
          static_cast<unsigned>(op.characteristic & 0x0F),
          static_cast<unsigned>((c0 >> 1) & 7),
          static_cast<unsigned>(op.attack_decay >> 4),
          static_cast<unsigned>(op.sustain_release >> 4),
          static_cast<unsigned>((op.characteristic >> 5) & 1),
          static_cast<unsigned>(op.attack_decay & 0x0F),
          static_cast<unsigned>(op.sustain_release & 0x0F),
          static_cast<unsigned>(op.scale_level & 0x3F),
          static_cast<unsigned>(op.characteristic >> 7),
          static_cast<unsigned>((op.characteristic >> 6) & 1),
          static_cast<unsigned>((op.characteristic >> 4) & 1),
          static_cast<unsigned>(c0 & 1)};
}

inline Bytes ins_file(const Opl2Instrument& i, bool early = false) {
  Bytes b;
  put_u16(b, 0);
  for (unsigned v : adlib_fields(i.modulator, i.feedback_connection, true)) put_u16(b, v);
  for (unsigned v : adlib_fields(i.carrier, i.feedback_connection, false)) put_u16(b, v);
  // The early form stops at 2 + 26 * 2 = 54 bytes and so loses both waves; the full one runs to
  // 80.
  if (early) return b;
  put_u16(b, i.modulator.wave);
  put_u16(b, i.carrier.wave);
  for (int k = 0; k < 22; ++k) b.push_back(0);
  return b;
}

// The two flags land in different places: used in the name record, percussive at the head of the
// data record.
struct BnkEntry {
  std::string name;
  Opl2Instrument instrument;
  bool used = true;
  bool percussive = false;
};

// Names first, then the data, the data in the reverse order so that the
// name's index is what finds an instrument.
inline Bytes bnk_file(const std::vector<BnkEntry>& entries) {
  const auto count = static_cast<unsigned>(entries.size());
  // The header takes 28 bytes and a name record 12 (index, used flag, 9 of name), so with three
  // entries the data starts at 64.
  const std::uint32_t names = 28, data = names + 12 * count;
  Bytes b{1, 0, 'A', 'D', 'L', 'I', 'B', '-'};
  put_u16(b, count);
  put_u16(b, count);
  put_u32(b, names);
  put_u32(b, data);
  for (int k = 0; k < 8; ++k) b.push_back(0);
  for (unsigned n = 0; n < count; ++n) {
    // Must mirror the order of the data loop below: of three entries, the first name points to
    // record 2, which is where entries[0] is written.
    put_u16(b, count - 1 - n);
    b.push_back(entries[n].used ? 1 : 0);
    put_text(b, entries[n].name, 9);
  }
  for (unsigned d = 0; d < count; ++d) {
    const BnkEntry& e = entries[count - 1 - d];
    b.push_back(e.percussive ? 1 : 0);
    b.push_back(0);
    // Here each field is a single byte, not the 16 bits of an INS. The widest, TL, ends at 63, so
    // the cast loses nothing.
    for (unsigned v : adlib_fields(e.instrument.modulator, e.instrument.feedback_connection, true))
      b.push_back(static_cast<std::uint8_t>(v));
    for (unsigned v : adlib_fields(e.instrument.carrier, e.instrument.feedback_connection, false))
      b.push_back(static_cast<std::uint8_t>(v));
    b.push_back(e.instrument.modulator.wave);
    b.push_back(e.instrument.carrier.wave);
  }
  return b;
}

struct Op2Entry {
  Opl2Instrument instrument;
  std::string name;
  unsigned flags = 0;
  std::uint8_t fixed_note = 0;
};

// 175 entries; those not given are silent and unnamed.
inline Bytes op2_lump(const std::vector<Op2Entry>& entries) {
  Bytes b{'#', 'O', 'P', 'L', '_', 'I', 'I', '#'};
  // Each record is 4 bytes plus two voices of 16, and the names follow in a block of their own: 8
  // + 175 * 36 + 175 * 32 = 11908 bytes.
  for (std::size_t n = 0; n < 175; ++n) {
    const Op2Entry e = n < entries.size() ? entries[n] : Op2Entry{};
    const Opl2Instrument& i = e.instrument;
    put_u16(b, e.flags);
    b.push_back(128);  // fine tune
    b.push_back(e.fixed_note);
    // Both voices get the same registers and note offset.
    for (int voice = 0; voice < 2; ++voice) {
      // The scale_level register is split over two bytes: 0x4C becomes 0x40 and then 0x0C.
      for (std::uint8_t r : {i.modulator.characteristic, i.modulator.attack_decay, i.modulator.sustain_release,
                             i.modulator.wave, static_cast<std::uint8_t>(i.modulator.scale_level & 0xC0),
                             static_cast<std::uint8_t>(i.modulator.scale_level & 0x3F), i.feedback_connection,
                             i.carrier.characteristic, i.carrier.attack_decay, i.carrier.sustain_release,
                             i.carrier.wave, static_cast<std::uint8_t>(i.carrier.scale_level & 0xC0),
                             static_cast<std::uint8_t>(i.carrier.scale_level & 0x3F), std::uint8_t{0}})
        b.push_back(r);
      // The cast keeps a negative offset in two's complement: -12 is stored as F4 FF.
      put_u16(b, static_cast<unsigned>(static_cast<std::uint16_t>(i.note_offset)));
    }
  }
  for (std::size_t n = 0; n < 175; ++n) put_text(b, n < entries.size() ? entries[n].name : "", 32);
  return b;
}

struct Lump {
  std::string name;
  Bytes data;
};

// A PWAD: the lumps, then the directory.
inline Bytes wad_file(const std::vector<Lump>& lumps) {
  Bytes b{'P', 'W', 'A', 'D'};
  put_u32(b, static_cast<std::uint32_t>(lumps.size()));
  // Holds the place of the directory's offset, bytes 8 to 11, which is known only once the lumps
  // are written.
  put_u32(b, 0);
  std::vector<std::uint32_t> at;
  for (const Lump& l : lumps) {
    // Taken before the data is appended, so it is the lump's own start; the first is at 12.
    at.push_back(static_cast<std::uint32_t>(b.size()));
    b.insert(b.end(), l.data.begin(), l.data.end());
  }
  const auto directory = static_cast<std::uint32_t>(b.size());
  for (std::size_t n = 0; n < lumps.size(); ++n) {
    put_u32(b, at[n]);
    put_u32(b, static_cast<std::uint32_t>(lumps[n].data.size()));
    put_text(b, lumps[n].name, 8);
  }
  // Fills in the offset, low byte first. One lump of 10 bytes puts the directory at 22, stored as
  // 16 00 00 00.
  b[8] = static_cast<std::uint8_t>(directory & 0xFF);
  b[9] = static_cast<std::uint8_t>((directory >> 8) & 0xFF);
  b[10] = static_cast<std::uint8_t>((directory >> 16) & 0xFF);
  b[11] = static_cast<std::uint8_t>(directory >> 24);
  return b;
}

}  // namespace librarian_test
