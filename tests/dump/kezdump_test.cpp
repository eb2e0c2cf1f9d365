#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dump/dump_image.h"
#include "dump/kezdump_main.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::TestPc;
using Bytes = std::vector<std::uint8_t>;

constexpr platform::Micros ms = 1000;
constexpr const char* start_text = "Start bulk data dump (or hit any key to abort)\n";

// A dump stream whose every byte tells its place, so a shifted or lost byte shows.
Bytes full_dump() {
  Bytes d(dump::dump_bytes);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>((i * 7 + i / 256) & 0x7F);
  d[0] = 0xF0;
  d.back() = 0xF7;
  return d;
}

Bytes slice(const Bytes& d, std::size_t from, std::size_t to) { return Bytes(d.begin() + from, d.begin() + to); }

int run(TestPc& pc, std::vector<std::string> args) { return pc.run(kezdump_main, std::move(args)); }

TEST(KezdumpReceive, AFullDumpIsSavedFromItsFirstF0) {
  TestPc pc;
  Bytes dump = full_dump();
  // Active sensing, clock and a stray note before the dump are not stored.
  pc.peer().send_at(50 * ms, {0xFE, 0xF8, 0x90, 0x3C});
  pc.peer().send_at(0, dump);
  EXPECT_EQ(run(pc, {"song.all"}), 0);
  EXPECT_EQ(test_support::read_file(pc.path("song.all")), dump);
  EXPECT_EQ(pc.out(), std::string(start_text) + "Receiving" + std::string(13, '.') + "done\n");
  EXPECT_EQ(pc.err(), "");
}

struct Selection {
  std::vector<std::string> options;
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // what the file holds, in order
};

class KezdumpSections : public ::testing::TestWithParam<Selection> {};

TEST_P(KezdumpSections, TheFileHoldsTheChosenSectionsInDumpOrder) {
  TestPc pc;
  Bytes dump = full_dump();
  pc.peer().send_at(10 * ms, dump);
  std::vector<std::string> args = GetParam().options;
  args.push_back("out.syx");
  ASSERT_EQ(run(pc, args), 0);
  Bytes expected;
  for (auto [from, to] : GetParam().ranges) {
    Bytes part = slice(dump, from, to);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(test_support::read_file(pc.path("out.syx")), expected);
}

INSTANTIATE_TEST_SUITE_P(Options, KezdumpSections,
                         ::testing::Values(Selection{{}, {{0, 13158}}}, Selection{{"/m"}, {{360, 10418}}},
                                           Selection{{"/vcd"}, {{0, 360}, {10418, 13158}}},
                                           Selection{{"/dcv"}, {{0, 360}, {10418, 13158}}},
                                           Selection{{"/d", "/v"}, {{0, 360}, {12468, 13158}}},
                                           Selection{{"/c"}, {{10418, 12468}}},
                                           // A switch given 65536 times is still given: its count does not wrap to 0.
                                           Selection{{"/" + std::string(65536, 'v'), "/m"}, {{0, 10418}}}));

TEST(KezdumpReceive, OptionsAfterTheFileNameAreIgnored) {
  TestPc pc;
  Bytes dump = full_dump();
  pc.peer().send_at(10 * ms, dump);
  ASSERT_EQ(run(pc, {"out.all", "/v"}), 0);
  EXPECT_EQ(test_support::read_file(pc.path("out.all")).size(), dump::dump_bytes);
}

TEST(KezdumpReceive, AKeyBeforeTheDumpAbortsWithoutAFile) {
  TestPc pc;
  pc.keys().press_at(200 * ms, platform::char_key('q'));
  EXPECT_EQ(run(pc, {"out.all"}), 1);
  EXPECT_EQ(pc.out(), std::string(start_text) + "Aborted\n");
  EXPECT_TRUE(test_support::read_file(pc.path("out.all")).empty());
  EXPECT_FALSE(platform::dos_fopen("out.all", "rb")) << "no file is created";
  EXPECT_TRUE(platform::machine().key_waiting()) << "the key is left unread";
}

TEST(KezdumpReceive, ADumpThatStopsShortWaitsForAKeyAndKeepsZeros) {
  TestPc pc;
  Bytes dump = full_dump();
  Bytes part = slice(dump, 0, 5000);
  pc.peer().send_at(10 * ms, part);
  pc.keys().press_at(10'000 * ms, platform::char_key(' '));
  ASSERT_EQ(run(pc, {"/v", "/m", "/c", "/d", "short.all"}), 1) << "a partial backup is no success";
  Bytes file = test_support::read_file(pc.path("short.all"));
  ASSERT_EQ(file.size(), dump::dump_bytes);
  EXPECT_EQ(slice(file, 0, 5000), part);
  EXPECT_TRUE(std::all_of(file.begin() + 5000, file.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(pc.out(), std::string(start_text) + "Receiving.....done\n");
  EXPECT_EQ(
      pc.err(),
      "Dump incomplete: 5000 of 13158 bytes received; the rest of short.all is zero bytes. Start the dump again.\n");
  EXPECT_FALSE(platform::machine().key_waiting()) << "the key that ended the receive is read";
}

// Only what the file holds counts: the voices whole are a whole backup of the
// voices, however early the dump was stopped; the melody cut short is not.
TEST(KezdumpReceive, ADumpStoppedShortFailsOnlyWhenTheFileLacksBytes) {
  struct Case {
    const char* option;
    std::size_t received;
    int status;
  };
  for (Case c : {Case{"/v", 360, 0}, Case{"/v", 359, 1}, Case{"/m", 5000, 1}, Case{"/vm", 10418, 0}}) {
    SCOPED_TRACE(std::string(c.option) + " after " + std::to_string(c.received) + " bytes");
    TestPc pc;
    pc.peer().send_at(10 * ms, slice(full_dump(), 0, c.received));
    pc.keys().press_at(10'000 * ms, platform::char_key(' '));
    EXPECT_EQ(run(pc, {c.option, "part.syx"}), c.status);
    EXPECT_EQ(pc.err().empty(), c.status == 0) << pc.err();
  }
}

// Active Sensing between the messages and a clock byte inside one: real-time
// bytes come anywhere, and none of them is dump data.
TEST(KezdumpReceive, RealTimeBytesAnywhereInTheDumpAreDropped) {
  TestPc pc;
  const Bytes dump = full_dump();
  Bytes cable;
  for (std::size_t i = 0; i < dump.size(); ++i) {
    cable.push_back(dump[i]);
    if (i % 97 == 0) cable.push_back(0xFE);
  }
  cable.insert(cable.begin() + 40, 0xF8);  // inside the first voice message
  cable.push_back(0xFF);                   // and one after the end: the dump is already whole
  pc.peer().send_at(10 * ms, cable);
  ASSERT_EQ(run(pc, {"out.all"}), 0) << pc.err();
  EXPECT_EQ(test_support::read_file(pc.path("out.all")), dump);
  EXPECT_EQ(pc.out(), std::string(start_text) + "Receiving" + std::string(13, '.') + "done\n");
}

TEST(KezdumpReceive, AFloodBeforeTheDumpNeverCorruptsIt) {
  TestPc pc;
  Bytes noise(5000, 0xF8);  // five rings' worth of clock bytes
  pc.peer().send_at(0, noise);
  Bytes dump = full_dump();
  pc.peer().send_at(0, dump);
  ASSERT_EQ(run(pc, {"out.all"}), 0);
  EXPECT_EQ(test_support::read_file(pc.path("out.all")), dump);
}

TEST(KezdumpReceive, AnOutputFileThatCannotBeCreatedIsAFailure) {
  TestPc pc;
  pc.peer().send_at(10 * ms, full_dump());
  EXPECT_EQ(run(pc, {"nodir/out.all"}), 1);
  EXPECT_NE(pc.err().find("Cannot write file nodir/out.all: No such file or directory\n"), std::string::npos)
      << pc.err();
}

// --- transmit

TEST(KezdumpTransmit, SendsTheFileByteExactPacedByTheBiosClock) {
  TestPc pc;
  Bytes dump = full_dump();
  test_support::write_file(pc.path("back.all"), dump);
  ASSERT_EQ(run(pc, {"/t", "/v", "back.all"}), 0);
  EXPECT_EQ(pc.peer().received_bytes(), dump);

  const auto& rx = pc.peer().received;
  for (std::size_t i = 1; i < rx.size(); ++i)
    ASSERT_GE(rx[i].at - rx[i - 1].at, platform::midi_wire::byte_time) << "faster than the wire at byte " << i;
  // Each 250-byte block starts on a new tick: 53 blocks, at least 52 tick waits.
  int waits = 0;
  for (std::size_t i = 1; i < rx.size(); ++i) waits += rx[i].at - rx[i - 1].at > 2 * platform::midi_wire::byte_time;
  EXPECT_GE(waits, 52) << "a wait for the tick before each block";
  const platform::Micros wire = dump.size() * platform::midi_wire::byte_time;
  const platform::Micros took = rx.back().at - rx.front().at;
  EXPECT_GT(took, wire);
  EXPECT_LT(took, wire * 3 / 2) << "the pacing costs less than half the wire time again";
  EXPECT_EQ(pc.out(), "");
  EXPECT_FALSE(pc.card().has_pending_output());
}

TEST(KezdumpTransmit, SendsAShortFileWholeAndCutsALongOne) {
  for (std::size_t size : {std::size_t{0}, std::size_t{700}, dump::dump_bytes + 500}) {
    TestPc pc;
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i & 0x7F);
    test_support::write_file(pc.path("f.syx"), bytes);
    platform::Micros before = pc.clock().now();
    ASSERT_EQ(run(pc, {"/t", "f.syx"}), 0) << size;
    Bytes expected(bytes.begin(), bytes.begin() + std::min(size, dump::dump_bytes));
    EXPECT_EQ(pc.peer().received_bytes(), expected) << size;
    // Even an empty file waits for the second tick before the port is closed.
    EXPECT_GT(pc.clock().now() - before, 55 * ms) << size;
  }
}

// No dump holds a real-time byte: one in a file (a System Reset, a clock) is
// not sent; every other byte goes as it stands.
TEST(KezdumpTransmit, RealTimeBytesOfAFileAreNotSent) {
  TestPc pc;
  const Bytes file{0xF0, 0x43, 0xF8, 0x76, 0xFE, 0x00, 0xFF, 0x90, 0x3C, 0xF7, 0xFA, 0xC0, 0x64, 0xF7};
  test_support::write_file(pc.path("f.syx"), file);
  ASSERT_EQ(run(pc, {"/t", "f.syx"}), 0);
  EXPECT_EQ(pc.peer().received_bytes(), (Bytes{0xF0, 0x43, 0x76, 0x00, 0x90, 0x3C, 0xF7, 0xC0, 0x64, 0xF7}));
}

TEST(KezdumpTransmit, AFileThatCannotBeOpenedIsAFailure) {
  TestPc pc;
  EXPECT_EQ(run(pc, {"/t", "missing.all"}), 1);
  EXPECT_EQ(pc.err(), "Cannot read file missing.all: No such file or directory\n");
  EXPECT_TRUE(pc.peer().received_bytes().empty());
}

TEST(KezdumpTransmit, DoesNotHangWhenTheTickCountReturnsToZeroAtMidnight) {
  TestPc pc;
  pc.machine().midnight_offset = 86'400'000'000ULL - 300 * ms;
  Bytes bytes(3000, 0x11);
  test_support::write_file(pc.path("f.syx"), bytes);
  ASSERT_EQ(run(pc, {"/t", "f.syx"}), 0);
  EXPECT_EQ(pc.peer().received_bytes(), bytes);
}

// --- command line

constexpr const char* usage_text =
    "\nusage: kezdump [/vmcd] [/t] [/h] [/i<IRQ#>] [/a<MPU Address>] file\n"
    "\n(enter 'kezdump /h' for additional help)\n";

TEST(KezdumpCommandLine, UsageForAMissingOrBadFileName) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{}, {"/v"}, {"_x.all"}, {".all"}, {"\\x.all"}, {"/t"}}) {
    TestPc pc;
    EXPECT_EQ(run(pc, args), 1);
    EXPECT_EQ(pc.err(), usage_text);
    EXPECT_EQ(pc.out(), "");
    EXPECT_FALSE(pc.card().uart_mode()) << "the card is not opened";
  }
}

TEST(KezdumpCommandLine, UnknownOptionsAndMissingArgumentsReportThenShowUsage) {
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"/x", "f.all"}, {"/:", "f.all"}, {"/i"}, {"/a"}, {"/V", "f.all"}}) {
    TestPc pc;
    EXPECT_EQ(run(pc, args), 1);
    EXPECT_EQ(pc.err(), std::string("get command line option: Invalid argument\n") + usage_text);
  }
}

TEST(KezdumpCommandLine, HelpIsTheTwentyThreeLines) {
  TestPc pc;
  EXPECT_EQ(run(pc, {"/h", "whatever"}), 0);
  std::string out = pc.out();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 23);
  EXPECT_EQ(out.substr(0, out.find('\n')), "   Usage:  kezdump [/vmcd] [/t] [/h] [/i<IRQ#>] [/a<MPU Address>] file");
  EXPECT_NE(out.find("\n               'reggae2.mld'\n"), std::string::npos);
  EXPECT_NE(out.find("(i)nterrupt 3 at port (a)ddress 0x338 (338 Hexadecimal.)\n"), std::string::npos);
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
            "           kezdump /h           display this (h)elp screen\n");
}

TEST(KezdumpCommandLine, TheSwitchCharacterComesFromDos) {
  TestPc pc;
  platform::set_switch_char('-');
  EXPECT_EQ(run(pc, {"-h"}), 0);
  EXPECT_NE(pc.out().find("Usage:"), std::string::npos);
}

TEST(KezdumpCommandLine, NoCardGivesTheOpenError) {
  TestPc pc(false);
  EXPECT_EQ(run(pc, {"out.all"}), 1);
  EXPECT_EQ(pc.err(), "MIDI Open Error ");
  EXPECT_EQ(pc.out(), "");
}

struct Jumpered {
  platform::Mpu401Jumpers jumpers;
  std::vector<std::string> options;
  int status;
};

class KezdumpPortAndLine : public ::testing::TestWithParam<Jumpered> {};

TEST_P(KezdumpPortAndLine, OptionsFindTheCard) {
  const Jumpered& c = GetParam();
  TestPc pc(true, c.jumpers);
  test_support::write_file(pc.path("f.syx"), {0xF0, 0xF7});
  std::vector<std::string> args = c.options;
  args.push_back("/t");
  args.push_back("f.syx");
  EXPECT_EQ(run(pc, args), c.status);
  EXPECT_EQ(pc.err(), c.status ? "MIDI Open Error " : "");
}

INSTANTIATE_TEST_SUITE_P(Jumpers, KezdumpPortAndLine,
                         ::testing::Values(Jumpered{{0x330, 2}, {}, 0}, Jumpered{{0x338, 2}, {}, 1},
                                           Jumpered{{0x338, 2}, {"/a0x338"}, 0}, Jumpered{{0x338, 2}, {"/a338"}, 0},
                                           Jumpered{{0x338, 2}, {"/a", "338"}, 0},
                                           Jumpered{{0x330, 2}, {"/azz"}, 0},  // no number: the port stays 0x330
                                           Jumpered{{0x330, 3}, {}, 1},        // the card on another line
                                           Jumpered{{0x330, 3}, {"/i3"}, 0},
                                           Jumpered{{0x338, 5}, {"/i5", "/a0x338"}, 0}));

}  // namespace
