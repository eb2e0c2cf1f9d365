// Reading voices from every kind of file: the format found by content, the
// voices in order with their names, and damaged files told by where.
#include "librarian/voice_source.h"

#include <gtest/gtest.h>

#include "instrument_files.h"
#include "keyboard_files.h"
#include "librarian/voice_message.h"

namespace {

using namespace librarian_test;
using librarian::SourceFormat;
using librarian::VoiceSource;

// The checks here don't stop the test, so after a failed read the caller still gets whatever was
// left in s. Tests that index into the voices need their own ASSERT on the size. A successful read
// must also leave the error text empty.
VoiceSource read_ok(const Bytes& b, std::string_view name) {
  VoiceSource s;
  std::string error;
  EXPECT_TRUE(librarian::read_voice_source(b, name, s, error)) << error;
  EXPECT_EQ(error, "");
  return s;
}

// The source starts with three voices in it, so the emptiness check shows that a failed read
// clears what the caller passed in, not merely that it added nothing. The message is returned for
// the test to compare word for word.
std::string read_error(const Bytes& b, std::string_view name) {
  VoiceSource s;
  s.voices.resize(3);
  std::string error;
  EXPECT_FALSE(librarian::read_voice_source(b, name, s, error));
  EXPECT_TRUE(s.voices.empty());
  return error;
}

std::vector<std::string> names_of(const VoiceSource& s) {
  std::vector<std::string> n;
  for (const auto& v : s.voices) n.push_back(v.name);
  return n;
}

TEST(KeyboardSources, BankFileGivesItsFiveVoicesWithNamesAndHeaders) {
  Bytes b = bank_file({"Brass", "Flute", "A name of exactly 25 char", "", "Bell"});
  // Messages are 72 bytes long, so the third voice starts at 144 and this is offset 147, the last
  // of the three header bytes after F0. The other voices keep 43 76 01, which shows that headers
  // are read per voice.
  b[72 * 2 + 3] = 0x05;  // a header of its own
  const VoiceSource s = read_ok(b, "mine.kez");
  EXPECT_EQ(s.format, SourceFormat::bank_file);
  EXPECT_EQ(names_of(s), (std::vector<std::string>{"Brass", "Flute", "A name of exactly 25 char", "", "Bell"}));
  for (std::uint8_t n = 0; n < 5; ++n) {
    // The expected data of voice n is numbered_voice(n + 1) with its first byte replaced by n, so
    // the voice at index 2 is numbered_voice(3) beginning with 2. A mix-up in the order would
    // therefore show in the data as well as in the names.
    instrument::VoiceData d = numbered_voice(static_cast<std::uint8_t>(1 + n));
    d[0] = n;
    EXPECT_EQ(s.voices[n].data, d);
    EXPECT_TRUE(s.voices[n].marks.empty());
  }
  EXPECT_EQ(s.voices[0].header, (librarian::VoiceHeader{0x43, 0x76, 0x01}));
  EXPECT_EQ(s.voices[2].header, (librarian::VoiceHeader{0x43, 0x76, 0x05}));
}

TEST(KeyboardSources, DumpsAreReadWholeOrAsTheVoicesAlone) {
  Bytes voices;
  // Five messages of 72 bytes take up 360 bytes, which is why the whole dump below has its next
  // message start at offset 360.
  for (std::uint8_t n = 0; n < 5; ++n) append(voices, voice_message(numbered_voice(n), n));
  Bytes whole = voices;
  whole.resize(13158, 0);
  whole[360] = 0xF0;
  whole[361] = 0x43;  // the melody message follows
  for (const Bytes& b : {voices, whole}) {
    const VoiceSource s = read_ok(b, "song.all");
    EXPECT_EQ(s.format, SourceFormat::dump);
    // This has to be an ASSERT, because the lines after it index up to voice 4.
    ASSERT_EQ(s.voices.size(), 5u);
    EXPECT_EQ(s.voices[4].data[0], 4);
    EXPECT_EQ(s.voices[3].data[5], numbered_voice(3)[5]);
    EXPECT_EQ(s.voices[3].name, "");
  }
}

TEST(KeyboardSources, SyxStreamGivesEveryVoiceMessageBetweenOtherMessages) {
  Bytes b{0xB0, 0x07, 0x64};  // a controller change
  append(b, voice_message(numbered_voice(10), 2));
  // It begins with F0 43 76 like a voice message but is only seven bytes long, so the header alone
  // must not be enough to make it a voice.
  append(b, {0xF0, 0x43, 0x76, 0x02, 0x01, 0x02, 0xF7});  // another message of the keyboard
  append(b, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});        // a universal one
  Bytes bad = voice_message(numbered_voice(20), 0);
  // Byte 70 is the last one before the closing F7 at 71. The voice itself is intact, so it is
  // still delivered, with a mark instead of an error.
  bad[70] ^= 0x01;  // its checksum off by one
  append(b, bad);
  Bytes cut = voice_message(numbered_voice(30), 1);
  // The message now ends after 41 bytes, and the other 31 follow as loose bytes with no F0 before
  // them. The reader has to pass over both pieces and still find the next voice message.
  cut[40] = 0xF7;  // ends early: not a voice message
  append(b, cut);
  append(b, voice_message(numbered_voice(40), 4, {0x43, 0x76, 0x11}));
  append(b, {0xC0, 0x65});
  const VoiceSource s = read_ok(b, "friends.syx");
  EXPECT_EQ(s.format, SourceFormat::syx);
  // Voices 10, 20 and 40 remain. The shortened one leaves no gap, so the message with header 43 76
  // 11 is at index 2.
  ASSERT_EQ(s.voices.size(), 3u);
  EXPECT_EQ(s.voices[0].data[0], 2);
  EXPECT_EQ(s.voices[0].data[9], numbered_voice(10)[9]);
  EXPECT_TRUE(s.voices[0].marks.empty());
  EXPECT_EQ(s.voices[1].marks, std::vector<std::string>{"checksum wrong"});
  EXPECT_EQ(s.voices[2].header, (librarian::VoiceHeader{0x43, 0x76, 0x11}));
}

TEST(Opl2Sources, EachFormatGivesItsInstrumentsConvertedWithTheirNames) {
  const Opl2Instrument a = sample_instrument(1), b = sample_instrument(2), c = sample_instrument(3);
  Op2Entry drum{c, "Bass Drum", 1, 36};
  std::vector<Op2Entry> op2{{a, "Grand Piano"}, {b, "Organ"}};
  // Filling up to 128 entries puts the drum at index 128, the first percussion entry, where the
  // checks at the end of the test look for it.
  op2.resize(128);
  op2.push_back(drum);
  // The file name is part of the case because an INS voice takes its name from it:
  // "dir/PIANO1.INS" gives "PIANO1", without directory and extension. names and instruments run in
  // parallel and may stop before the file's last voice.
  struct Case {
    std::string file;
    Bytes bytes;
    SourceFormat format;
    std::vector<std::string> names;  // the first ones
    std::vector<Opl2Instrument> instruments;
  };
  // The checks after the loop pick cases 2, 5 and 7 by index, so new cases belong at the end of
  // the list.
  const std::vector<Case> cases{
      {"piano.sbi", sbi_file(a, "Soft\x07piano  "), SourceFormat::sbi, {"Soft?piano"}, {a}},  // shown as a terminal can
      {"alt.sbi", sbi_file(b, "Other magic", 0x1D, 4), SourceFormat::sbi, {"Other magic"}, {b}},
      {"set.ibk",
       ibk_file({a, b, c}, {"ninechars", "two", ""}),
       SourceFormat::ibk,
       {"ninechars", "two", ""},
       {a, b, c}},
      {"dir/PIANO1.INS", ins_file(b), SourceFormat::ins, {"PIANO1"}, {b}},
      {"old.ins", ins_file(c, true), SourceFormat::ins, {"old"}, {[&] {
         Opl2Instrument w = c;  // early files have no wave selects
         w.modulator.wave = w.carrier.wave = 0;
         return w;
       }()}},
      {"std.bnk",
       bnk_file({{"BRASS", a}, {"gone", b, false}, {"CELLO", c, true, true}}),
       SourceFormat::bnk,
       {"BRASS", "CELLO"},
       {a, c}},
      {"genmidi.op2", op2_lump(op2), SourceFormat::op2, {"Grand Piano", "Organ"}, {a, b}},
      {"game.wad",
       wad_file({{"PLAYPAL", Bytes(20, 1)}, {"GENMIDI", op2_lump(op2)}, {"DMXGUS", Bytes(5, 2)}}),
       SourceFormat::wad,
       {"Grand Piano", "Organ"},
       {a, b}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    const VoiceSource s = read_ok(k.bytes, k.file);
    EXPECT_EQ(s.format, k.format);
    for (std::size_t n = 0; n < k.names.size(); ++n) {
      // Stops the case before the next lines index past the end when the reader found too few
      // voices.
      ASSERT_LT(n, s.voices.size());
      EXPECT_EQ(s.voices[n].name, k.names[n]);
      ASSERT_TRUE(s.voices[n].opl2.has_value());
      EXPECT_EQ(s.voices[n].opl2->modulator, k.instruments[n].modulator);
      EXPECT_EQ(s.voices[n].opl2->carrier, k.instruments[n].carrier);
      EXPECT_EQ(s.voices[n].opl2->feedback_connection, k.instruments[n].feedback_connection);
      // The data is compared with the conversion of the voice's own OPL2 record. This proves that
      // the reader uses convert_opl2, not that the conversion itself is right.
      EXPECT_EQ(s.voices[n].data, librarian::convert_opl2(*s.voices[n].opl2).data);
      // A header exists only for voices that came from a keyboard message.
      EXPECT_FALSE(s.voices[n].header.has_value());
    }
  }
  // BNK's percussive flag.
  const VoiceSource bnk = read_ok(cases[5].bytes, "x.bnk");
  // The entry "gone", made with false, is left out of the result, so CELLO follows BRASS directly
  // at index 1.
  EXPECT_EQ(bnk.voices[0].marks, std::vector<std::string>{"additive"});
  EXPECT_EQ(bnk.voices[1].marks, (std::vector<std::string>{"additive", "percussion"}));
  // Counts, and the OP2's percussion entry with its fixed note.
  EXPECT_EQ(read_ok(cases[2].bytes, "x.ibk").voices.size(), 128u);
  const VoiceSource g = read_ok(cases[7].bytes, "x.wad");
  ASSERT_EQ(g.voices.size(), 175u);
  EXPECT_EQ(g.voices[128].name, "Bass Drum");
  EXPECT_EQ(g.voices[128].marks, (std::vector<std::string>{"additive", "percussion", "fixed note 36 not carried"}));
  // The key is 35 although the entry's fixed note is 36. The two are separate values, and the
  // fixed note appears only in the mark. Entry 127, just before, must not count as percussion.
  EXPECT_EQ(g.voices[128].opl2->percussion_key, 35);
  EXPECT_TRUE(g.voices[127].opl2->percussion == false);
}

TEST(Sources, FormatIsFoundByContentWhateverTheExtension) {
  const Opl2Instrument a = sample_instrument();
  // Each file carries an extension that does not fit its content, such as SBI bytes named .kez, so
  // a reader that trusted the name would give the wrong format.
  EXPECT_EQ(read_ok(sbi_file(a, "x"), "voice.kez").format, SourceFormat::sbi);
  EXPECT_EQ(read_ok(bank_file({"a", "b", "c", "d", "e"}), "bank.syx").format, SourceFormat::bank_file);
  EXPECT_EQ(read_ok(ins_file(a), "instrument.dat").format, SourceFormat::ins);
  EXPECT_EQ(read_ok(voice_message(numbered_voice(1), 0), "one.sbi").format, SourceFormat::syx);
}

TEST(Sources, FilesWithoutVoicesAndDamagedFilesSayWhy) {
  // Each file below is spoiled in one place, so that the expected message can name that place.
  // Where the content fits no format the extension still shapes the message: 52 zero bytes named
  // .sbi are told what an SBI file begins with, while "hello" in a .txt gets the general text.
  const Opl2Instrument a = sample_instrument();
  Bytes ibk = ibk_file({a}, {"a"});
  ibk.resize(3000);
  Bytes sbi = sbi_file(a, "short");
  sbi.resize(40);
  Bytes op2 = op2_lump({});
  op2.resize(11000);
  Bytes ins = ins_file(a);
  // Two bytes of header and eight 16-bit values come before this field, which gives the offset 18
  // in the message. 70 is above the field's highest value, 63.
  set_u16(ins, 2 + 2 * 8, 70);  // the modulator's TL
  Bytes bad_bank = bank_file({"a", "b", "c", "d", "e"});
  // Offset 287 holds the closing F7 of the fourth voice, whose message starts at 216. The file's
  // length stays right, so only the check of the single message can notice it.
  bad_bank[72 * 3 + 71] = 0x00;
  Bytes first_gone = bank_file({"a", "b", "c", "d", "e"});
  // The file no longer begins with F0, yet the error must still speak of voice 1 of a bank and not
  // say that no voices were found.
  std::fill(first_gone.begin(), first_gone.begin() + 72, 0);
  Bytes far_wad = wad_file({{"GENMIDI", op2_lump({})}});
  // The directory lies after the 12-byte header and the 11908-byte lump, at 11920 or 0x2E90.
  // Changing the low byte to 0xFF makes that 0x2EFF, the 12031 in the message.
  far_wad[8] = 0xFF;  // the directory's offset past the end
  Bytes big_lump = wad_file({{"GENMIDI", op2_lump({})}});
  // The directory's only entry is the last 16 bytes: offset, size, then the name. The size's low
  // two bytes go from 0x2E84 to 0xFFFF, which is 65535.
  big_lump[big_lump.size() - 12] = 0xFF;  // its size
  big_lump[big_lump.size() - 11] = 0xFF;
  Bytes small_lump = wad_file({{"GENMIDI", Bytes{'#', 'O', 'P', 'L', '_', 'I', 'I', '#', 0, 0}}});
  Bytes bnk = bnk_file({{"ONE", a}});
  bnk[28] = 9;  // the name's index past the data
  const std::vector<std::pair<std::pair<std::string, Bytes>, std::string>> cases{
      {{"x.txt", Bytes{'h', 'e', 'l', 'l', 'o'}},
       "x.txt: no voices found: not a bank file, dump, .syx or OPL instrument file"},
      {{"empty.syx", Bytes{}}, "empty.syx: no voices found: not a bank file, dump, .syx or OPL instrument file"},
      {{"bank.ibk", ibk}, "bank.ibk: 3000 bytes, an IBK file has 3204"},
      {{"a.sbi", sbi}, "a.sbi: 40 bytes, an SBI file has 52 (some 51)"},
      {{"b.op2", op2}, "b.op2: 11000 bytes, an OP2 bank has 11908"},
      {{"c.ins", ins}, "c.ins: not an AdLib INS file: the modulator's TL at offset 18 is 70, above 63"},
      {{"d.ins", Bytes(70, 0)}, "d.ins: 70 bytes, an AdLib INS file has 80 (early ones 54)"},
      {{"e.sbi", Bytes(52, 0)}, "e.sbi: not an SBI file: it does not begin with \"SBI\" and 0x1A"},
      {{"f.kez", bad_bank}, "f.kez: voice 4 at offset 216 is not a voice message (F0 43 76 ... F7, 72 bytes)"},
      {{"f1.kez", first_gone}, "f1.kez: voice 1 at offset 0 is not a voice message (F0 43 76 ... F7, 72 bytes)"},
      {{"g.wad", far_wad},
       "g.wad: its directory of 1 lumps at offset 12031 runs past the end of the file (11936 bytes)"},
      {{"h.wad", wad_file({{"PLAYPAL", Bytes(4, 0)}})},
       "h.wad: no voices found: the WAD holds no GENMIDI lump among its 1 lumps"},
      {{"i.wad", big_lump},
       "i.wad: its GENMIDI lump of 65535 bytes at offset 12 runs past the end of the file (11936 bytes)"},
      {{"j.wad", small_lump}, "j.wad: its GENMIDI lump has 10 bytes, an OP2 bank has 11908"},
      {{"k.bnk", bnk}, "k.bnk: name 1 (\"ONE\") points at instrument 9, past the end of the file (70 bytes)"},
  };
  // Besides the message, read_error checks for every case that no voices are left behind.
  for (const auto& [file, message] : cases) EXPECT_EQ(read_error(file.second, file.first), message);
}

}  // namespace
