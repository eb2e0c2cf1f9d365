#include "editor/voice_data.h"

#include <gtest/gtest.h>

#include <numeric>

#include "instrument/fm/voice_params.h"

namespace editor {
namespace {

class VoiceData : public ::testing::Test {
 protected:
  void SetUp() override {
    voice_dump.fill(0);
    for (VoiceRecord& r : voice_params) r.fill(0);
  }
  void TearDown() override { SetUp(); }
};

// Shown values and the stored bits behind them.
TEST_F(VoiceData, ShownValuesConvertBothWays) {
  struct Case {
    std::string_view key;
    int byte;
    std::uint8_t stored_byte;  // whole data byte in the record
    int shown;
  };
  // clang-format off
  const Case cases[] = {
      {"bank", 0, 0, 1},
      {"bank", 0, 4, 5},
      {"mtl", 3, 0, 99},
      {"mtl", 3, 99, 0},
      {"ctl", 4, 0x80 | 40, 59},  // bit 7 is not part of the level
      {"mar", 7, 0xC0 | 63, 63},
      {"mrks", 7, 0xC0 | 5, 3},
      {"fb", 15, 0x38, 7},
      {"ams", 16, 0x03, 3},
      {"vdt", 22, 0x80 | 99, 99},
      {"s", 23, 0x40, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " byte " << int(c.stored_byte));
    VoiceRecord r{};
    r[c.byte] = c.stored_byte;
    EXPECT_EQ(param_get(c.key, r), c.shown);
    VoiceRecord back{};
    back[c.byte] = c.stored_byte;
    // Writing the shown value back reproduces the byte.
    EXPECT_EQ(param_set(c.key, back, c.shown), c.stored_byte);
  }
}

TEST_F(VoiceData, SettingAFieldKeepsTheBitsAroundIt) {
  VoiceRecord r{};
  r[3] = 0x80 | 17;
  EXPECT_EQ(param_set("mtl", r, 99), 0x80);  // 99 shown is 0 stored, bit 7 kept
  EXPECT_EQ(param_set("mtl", r, 0), 0x80 | 99);
  EXPECT_EQ(param_get("mtl", r), 0);

  r[7] = 0x80;  // "mrks" 2
  EXPECT_EQ(param_set("mar", r, 63), 0x80 | 63);
  EXPECT_EQ(param_set("mrks", r, 3), 0xFF);
  EXPECT_EQ(param_set("mrks", r, 0), 63);

  r[23] = 0x40;  // "s" on
  EXPECT_EQ(param_set("v", r, 1), 0xC0);
  EXPECT_EQ(param_get("s", r), 1);
}

// Every value of every parameter reads back as set, and leaves every other
// parameter as it was.
TEST_F(VoiceData, EveryParameterIsIndependentOfTheOthers) {
  VoiceRecord base{};
  std::iota(base.begin(), base.end(), 0x5A);  // neighbours with varied bits
  for (int i = 1; i < param_count; ++i) {     // the bank byte is never written by the editor
    const Param& p = param_table[i];
    const int top = p.shown == Shown::stored ? (1 << p.width) - 1 : scale_top;
    for (int v = 0; v <= top; ++v) {
      VoiceRecord r = base;
      param_set(p.key, r, v);
      ASSERT_EQ(param_get(p.key, r), v) << p.key;
      for (int j = 0; j < param_count; ++j) {
        if (j == i) continue;
        ASSERT_EQ(param_get(param_table[j].key, r), param_get(param_table[j].key, base))
            << p.key << " = " << v << " changed " << param_table[j].key;
      }
    }
  }
}

// Clearing every parameter of a record of ones leaves exactly the bits no
// parameter covers.
TEST_F(VoiceData, BitsNoParameterCoversAreNeverTouched) {
  VoiceRecord r;
  r.fill(0xFF);
  for (const Param& p : param_table) {
    int zero = p.shown == Shown::bank ? 1 : p.shown == Shown::level ? scale_top : 0;
    param_set(p.key, r, zero);
  }
  VoiceRecord expected{};
  for (int k = 17; k <= 19; ++k) expected[k] = 0xFF;
  for (int k = 24; k < record_bytes; ++k) expected[k] = 0xFF;
  expected[3] = expected[4] = expected[22] = 0x80;
  expected[15] = 0xC7;
  expected[16] = 0x8C;
  expected[20] = expected[21] = 0xF0;
  expected[23] = 0x3F;
  EXPECT_EQ(r, expected);
}

// The instrument reads the voice with a placement table of its own; the two
// must place every sound parameter alike, or an edit sounds as another one.
TEST(VoiceDataPlaces, TheInstrumentFindsEachParameterWhereTheEditorPutsIt) {
  static_assert(instrument::voice_param_count == param_count - 1, "every parameter but the bank number");
  for (std::size_t i = 0; i < instrument::voice_param_count; ++i) {
    const Param& edited = param_table[i + 1];
    const instrument::VoiceField& heard = instrument::voice_fields[i];
    SCOPED_TRACE(edited.key);
    EXPECT_EQ(heard.key, edited.key);
    EXPECT_EQ(heard.byte, edited.byte);
    EXPECT_EQ(heard.bits_above, edited.bits_above);
    EXPECT_EQ(heard.width, edited.width);
  }
}

TEST_F(VoiceData, UnknownKeysChangeNothing) {
  VoiceRecord r;
  r.fill(0x33);
  const VoiceRecord before = r;
  for (std::string_view key : {"", "MTL", "mt", "mtl ", "bank2", "x"}) {
    EXPECT_EQ(param_lookup(key), -1) << key;
    EXPECT_EQ(param_get(key, r), -1) << key;
    EXPECT_EQ(param_set(key, r, 5), -1) << key;
  }
  EXPECT_EQ(r, before);
  EXPECT_EQ(param_lookup("bank"), 0);
  EXPECT_EQ(param_lookup("s"), 36);
}

// A value a caller failed to keep in range never spills out of its field.
TEST_F(VoiceData, ValuesOutsideTheRangeStayInTheirField) {
  VoiceRecord r{};
  EXPECT_EQ(param_set("ams", r, 3), 0x03);
  EXPECT_EQ(param_set("ams", r, 5), 0x01);    // bit 2 belongs to no parameter
  EXPECT_EQ(param_set("mtl", r, 100), 0x7F);  // 99 - 100 must not reach bit 7
  EXPECT_EQ(param_set("mar", r, 64), 0x00);   // nor "mrks" above it
}

// Values stored beyond the form's 0..99 scale show as the scale's end, so that
// the shown value lies in the field's range.
TEST_F(VoiceData, StoredValuesBeyondTheScaleShowAtItsEnd) {
  VoiceRecord r{};
  for (int stored : {100, 113, 127}) {
    r[3] = static_cast<std::uint8_t>(stored);
    r[4] = static_cast<std::uint8_t>(0x80 | stored);
    r[22] = static_cast<std::uint8_t>(stored);
    EXPECT_EQ(param_get("mtl", r), 0) << stored;
    EXPECT_EQ(param_get("ctl", r), 0) << stored;
    EXPECT_EQ(param_get("vdt", r), 99) << stored;
  }
  EXPECT_EQ(r[3], 127);  // reading changes nothing
}

TEST_F(VoiceData, ChecksumIsTheTwosComplementOfTheNibbleSum) {
  struct Case {
    int sum;
    std::uint8_t checksum;
  };
  for (Case c : {Case{300, 0x54}, Case{0, 0x00}, Case{128, 0x00}, Case{1, 0x7F}, Case{990, 0x22}}) {
    std::array<std::uint8_t, voice_message::nibble_count> nibbles{};
    int left = c.sum;
    for (std::uint8_t& n : nibbles) {
      n = static_cast<std::uint8_t>(std::min(left, 15));
      left -= n;
    }
    ASSERT_EQ(left, 0);
    EXPECT_EQ(nibble_checksum(nibbles), c.checksum) << c.sum;
  }
}

// A message as the keyboard might send it: a header, nibbles 0..15 and a
// checksum that is wrong, so that re-encoding has to renew it.
void fill_message(int bank, std::uint8_t seed) {
  auto m = voice_message_of(bank);
  m[0] = 0xF0;
  m[1] = 0x43;
  m[2] = 0x76;
  m[3] = 0x00;
  for (int i = voice_message::nibbles_offset; i < voice_message::checksum_offset; ++i)
    m[i] = static_cast<std::uint8_t>((i * 7 + seed) & 0x0F);
  m[voice_message::checksum_offset] = 0x55;
  m[voice_message::end_offset] = 0xF7;
}

TEST_F(VoiceData, DecodingAndEncodingAnUneditedBankReproducesIt) {
  for (int b = 0; b < bank_count; ++b) fill_message(b, static_cast<std::uint8_t>(b * 3));
  auto before = voice_dump;
  decode_all_banks();
  encode_all_banks();
  for (int b = 0; b < bank_count; ++b) {
    const int at = b * voice_message::bytes;
    before[at + voice_message::checksum_offset] =
        nibble_checksum(std::span(before).subspan(at + voice_message::nibbles_offset, voice_message::nibble_count));
  }
  EXPECT_EQ(voice_dump, before);
}

TEST_F(VoiceData, EncodingWritesDataBytesUpTo25AndTheChecksumOnly) {
  fill_message(2, 9);
  const auto before = voice_dump;
  voice_params[2].fill(0xAB);
  encode_bank(2);
  auto m = voice_message_of(2);
  for (int i = 0; i < voice_message::bytes; ++i) {
    const int at = 2 * voice_message::bytes + i;
    if (i >= 4 && i < 56) {
      EXPECT_EQ(m[i], i % 2 == 0 ? 0x0A : 0x0B) << i;
    } else if (i != voice_message::checksum_offset) {
      EXPECT_EQ(m[i], before[at]) << i;
    }
  }
  EXPECT_EQ(m[voice_message::checksum_offset],
            nibble_checksum(m.subspan(voice_message::nibbles_offset, voice_message::nibble_count)));
  // Other banks are left alone.
  for (int i = 0; i < voice_dump_bytes; ++i) {
    if (i / voice_message::bytes == 2) continue;
    ASSERT_EQ(voice_dump[i], before[i]) << i;
  }
}

TEST_F(VoiceData, DecodingTakesBadNibblesAsTheyCome) {
  auto m = voice_message_of(1);
  m[4] = 0x1F;  // high nibble above 15
  m[5] = 0x03;
  m[6] = 0x02;
  m[7] = 0x7F;  // low nibble above 15 overlaps the high one
  m[8] = 0xFF;
  m[9] = 0xFF;
  decode_bank(1);
  EXPECT_EQ(voice_params[1][0], 0xF3);
  EXPECT_EQ(voice_params[1][1], 0x7F);
  EXPECT_EQ(voice_params[1][2], 0xFF);
  EXPECT_EQ(voice_params[1][33], 0);  // spare bytes are not part of the message
}

TEST_F(VoiceData, BanksOutsideTheFiveDoNothing) {
  for (int b = 0; b < bank_count; ++b) fill_message(b, 1);
  for (VoiceRecord& r : voice_params) r.fill(0x11);
  const auto dump = voice_dump;
  const auto params = voice_params;
  for (int bank : {-1, 5, 300}) {
    decode_bank(bank);
    encode_bank(bank);
  }
  EXPECT_EQ(voice_dump, dump);
  EXPECT_EQ(voice_params, params);
}

TEST_F(VoiceData, VoiceDataIsPresentOnceAnyDataByteIsNonZero) {
  EXPECT_FALSE(voice_data_present());
  decode_all_banks();  // messages of zero bytes decode to zero
  EXPECT_FALSE(voice_data_present());
  voice_message_of(4)[voice_message::checksum_offset - 1] = 0x01;  // low nibble of data byte 32
  decode_bank(4);
  EXPECT_TRUE(voice_data_present());
}

}  // namespace
}  // namespace editor
