#include "common/config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/number_text.h"
#include "platform/dos.h"
#include "platform/program.h"
#include "tests/support/test_pc.h"

namespace {

struct Values {
  std::uint16_t screen, fields, irq, port;
  friend bool operator==(const Values&, const Values&) = default;
};

std::ostream& operator<<(std::ostream& os, const Values& v) {
  return os << std::hex << "screen 0x" << v.screen << " fields 0x" << v.fields << " irq 0x" << v.irq << " port 0x"
            << v.port;
}

Values current() { return {config::screen_colour, config::field_colour, config::mpu_irq, config::mpu_port}; }

// Loads `text` as kez.cfg (none when null) with the given program's start values.
Values load(const char* text, const config::StartValues& start = config::kezacc_start) {
  test_support::TestPc pc(false);
  if (text) test_support::write_file(pc.path("kez.cfg"), std::vector<std::uint8_t>(text, text + std::strlen(text)));
  // Leftovers of an earlier load must not show through.
  config::screen_colour = config::field_colour = config::mpu_irq = config::mpu_port = 0xBEEF;
  config::load_config(start);
  return current();
}

constexpr Values defaults{0x07, 0x0F, 2, 0x330};

TEST(Config, WithoutAFileTheDefaultTextsAreConverted) {
  EXPECT_EQ(load(nullptr), defaults);
  EXPECT_EQ(load(nullptr, config::kez_start), defaults);
}

struct LineCase {
  const char* line;
  Values expected;
  friend void PrintTo(const LineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }
};

class ConfigLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ConfigLine, HasTheEffectOfTheTable) { EXPECT_EQ(load(GetParam().line), GetParam().expected) << GetParam().line; }

INSTANTIATE_TEST_SUITE_P(Lines, ConfigLine,
                         ::testing::Values(LineCase{"screen = 0x1E\n", {0x1E, 0x0F, 2, 0x330}},
                                           LineCase{"address 0x10000\n", {0x07, 0x0F, 2, 0xFFFF}},
                                           LineCase{"screen 0x1E\n", {0x1E, 0x0F, 2, 0x330}},
                                           LineCase{"screen =0x1E\n", {0x1E, 0x0F, 2, 0x330}},
                                           LineCase{"Screen = 0x1E\n", {0x1E, 0x0F, 2, 0x330}},
                                           LineCase{"\tSCREEN\t:=\t0X1e  trailing words\n", {0x1E, 0x0F, 2, 0x330}},
                                           LineCase{"screen=0x1E\n", defaults}, LineCase{"screen: 0x1E\n", defaults},
                                           LineCase{"irq 10\n", {0x07, 0x0F, 16, 0x330}},
                                           LineCase{"IRQ 5\n", {0x07, 0x0F, 5, 0x330}}, LineCase{"irq=5\n", defaults},
                                           LineCase{"# screen = 0x70\n", defaults},
                                           LineCase{"; fields 0x1F\n", defaults}, LineCase{"1rq 5\n", defaults},
                                           LineCase{"screen\n", defaults}, LineCase{"screen    \n", defaults},
                                           LineCase{"colour 0x1E\n", defaults},
                                           LineCase{"irq = 5\naddress = 0x300\n", {0x07, 0x0F, 5, 0x300}},
                                           LineCase{"fields 0x1F\nfields 0x70\n", {0x07, 0x70, 2, 0x330}},
                                           // A file written on DOS.
                                           LineCase{"irq 5\r\naddress 300\r\n", {0x07, 0x0F, 5, 0x300}},
                                           // Past 16 bits: the largest port address, never a wrapped small one.
                                           LineCase{"address 0x12345\n", {0x07, 0x0F, 2, 0xFFFF}},
                                           LineCase{"", defaults}, LineCase{"\n\n   \n", defaults}));

TEST(Config, AValueThatDoesNotConvertKeepsTheProgramsStartValue) {
  EXPECT_EQ(load("screen = blue\naddress zz\n", config::kez_start), (Values{0, 0x0F, 2, 0}));
  EXPECT_EQ(load("screen = blue\naddress 0x300h\n", config::kezacc_start), (Values{0, 0x0F, 2, 0x330}));
}

TEST(Config, AValueTooLongForItsSlotIsIgnoredAndWritesNothingBeyondIt) {
  // Each value differs from the start value, the default text and the line
  // before it, so that taking a value and ignoring it never give the same result.
  std::string fits = "address " + std::string(31, '0') + "300\n";      // 34 characters
  std::string too_long = "address " + std::string(32, '0') + "301\n";  // 35 characters
  EXPECT_EQ(load(fits.c_str()), (Values{0x07, 0x0F, 2, 0x300}));
  EXPECT_EQ(load(("address 0x300\n" + too_long).c_str()), (Values{0x07, 0x0F, 2, 0x300}));
  // In a slot that has a neighbour: one character more would end it in the next
  // slot, and "address" would no longer convert.
  std::string irq_fits = "irq 0x" + std::string(28, '0') + "0005\n";      // 34 characters
  std::string irq_too_long = "irq 0x" + std::string(29, '0') + "0009\n";  // 35 characters
  EXPECT_EQ(load(irq_fits.c_str(), config::kez_start), (Values{0x07, 0x0F, 5, 0x330}));
  EXPECT_EQ(load(("irq 7\n" + irq_too_long).c_str(), config::kez_start), (Values{0x07, 0x0F, 7, 0x330}));
  // The slot after "address" is none: a long value there would show under the sanitizers.
  std::string longest = "address " + std::string(70, '7') + "\n";
  EXPECT_EQ(load(longest.c_str()), defaults);
}

TEST(Config, WithoutAFileHereTheUsersOwnIsRead) {
  test_support::TestPc pc(false);
  const std::string user_dir = pc.path("user");
  ASSERT_TRUE(std::filesystem::create_directory(user_dir));
  auto write = [](const std::string& path, std::string_view text) {
    test_support::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
  };
  write(user_dir + "/kez.cfg", "irq 5\nfields 1f\n");
  platform::set_user_config_dir(user_dir);
  config::load_config(config::kezacc_start);
  EXPECT_EQ(current(), (Values{0x07, 0x1F, 5, 0x330}));
  // One here wins whole: nothing of the user's is mixed into it.
  write(pc.path("kez.cfg"), "irq 3\n");
  config::load_config(config::kezacc_start);
  EXPECT_EQ(current(), (Values{0x07, 0x0F, 3, 0x330}));
  platform::set_user_config_dir("");
}

TEST(Config, ALineLongerThan79CharactersIsReadAsSeveral) {
  // The second piece starts with "irq 5" and sets the line; the first holds
  // only a key of no meaning.
  std::string line = "colour" + std::string(73, ' ') + "irq 5\n";
  EXPECT_EQ(load(line.c_str()), (Values{0x07, 0x0F, 5, 0x330}));
  // A key whose value falls into the next piece has no value there.
  std::string split = std::string(73, ' ') + "screen 0x1E\n";
  EXPECT_EQ(load(split.c_str()), defaults);
}

TEST(Config, BinaryJunkIsSkippedAndTheUsableLinesStillCount) {
  test_support::TestPc pc(false);
  std::vector<std::uint8_t> junk;
  for (int i = 0; i < 4000; ++i) junk.push_back(static_cast<std::uint8_t>((i * 37 + i / 7) % 256));
  junk[100] = 0;  // a NUL ends the text of its line, not the file
  for (char c : std::string("\nfields 1f\n")) junk.push_back(static_cast<std::uint8_t>(c));
  test_support::write_file(pc.path("kez.cfg"), junk);
  config::load_config(config::kezacc_start);
  EXPECT_EQ(config::field_colour, 0x1F);
}

// Only a file is read, and only as long as a settings file could be: a FIFO,
// a device, an endless or a huge file is refused at once with its name and
// what it is, and the program ends with status 1.
TEST(Config, WhatIsNoSettingsFileIsRefusedWithoutWaiting) {
  struct Case {
    const char* what;
    std::function<void(const std::string& path)> make;
    const char* said;
  };
  const Case cases[] = {
      {"a FIFO with no writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
       "kez.cfg is a FIFO, not a file"},
      {"/dev/zero", [](const std::string& p) { std::filesystem::create_symlink("/dev/zero", p); },
       "kez.cfg is a character device, not a file"},
      {"a sparse file of a gigabyte",
       [](const std::string& p) {
         test_support::write_file(p, {'s', 'c', 'r', 'e', 'e', 'n', ' ', '1', '\n'});
         std::filesystem::resize_file(p, 1u << 30);
       },
       "kez.cfg is longer than any settings file: more than 65536 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test_support::TestPc pc(false);
    c.make(pc.path("kez.cfg"));
    int status = 0;
    try {
      config::load_config(config::kezacc_start);
    } catch (const platform::ProgramExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 1);
    EXPECT_NE(pc.err().find(c.said), std::string::npos) << pc.err();
  }
}

TEST(Config, ReadHexTakesTheFormsOfTheConversion) {
  struct Case {
    const char* text;
    int digits_end;  // -1: does not convert
    std::uint16_t value;
  };
  for (Case c : {Case{"338", 3, 0x338}, Case{"0x338", 5, 0x338}, Case{"  0X1f", 6, 0x1F}, Case{"ff,", 2, 0xFF},
                 Case{"0xg", 1, 0}, Case{"", -1, 0xAAAA}, Case{"x12", -1, 0xAAAA}, Case{"-1", -1, 0xAAAA},
                 Case{"0x10000", 7, 0xFFFF}, Case{"0x12345", 7, 0xFFFF}, Case{"fffffffffffff", 13, 0xFFFF}}) {
    std::uint16_t v = 0xAAAA;
    const char* end = read_hex(c.text, v);
    EXPECT_EQ(end ? end - c.text : -1, c.digits_end) << c.text;
    EXPECT_EQ(v, c.value) << c.text;
  }
}

}  // namespace
