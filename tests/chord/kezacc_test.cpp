/*
 * Runs kezacc_main on a simulated PC and checks the exit status, the text on both output streams
 * and the bytes that reached the MIDI peer. A typical test writes a chord file into the PC's
 * folder, runs the program with some arguments and compares the results exactly. Successful runs
 * are judged by the 410-byte message, whose record bytes are put together again from pairs of
 * nibbles. Refusals are judged by their text and by a card left untouched, for which one fixture
 * replaces the card with a counter on its ports. Tables of cases cover options, settings and bad
 * input, with a fresh PC for each case.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "chord/chord_bank.h"
#include "chord/kezacc_main.h"
#include "driver/mpu401_driver.h"
#include "platform/pc.h"
#include "platform/program.h"
#include "tests/chord/chord_test_util.h"
#include "tests/support/test_pc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using chord_test::write_text;
using test_support::TestPc;

using chord_test::example_file;

// Starts with a newline, so an empty line parts it from an error message printed before it. The
// comparisons are exact, so that line counts too.
constexpr const char* usage_text =
    "\nusage: kezacc [/h] [/b<BANK#>] [/s<STYLE#>] [/a<MPUaddr>] [/i<MPUirq>] file\n"
    "\n(enter 'kezacc /h' for additional help)\n";

// Expected on standard output with nothing on the error stream, unlike the usage text; asking for
// help still ends with status 1.
constexpr const char* help_text =
    "Usage:  kezacc [/h] [/b<BANK#>] [/s<STYLE#>] [/a<MPUaddr>] [/i<MPUirq>] file\n"
    "\n"
    "Examples:  kezacc newsong.chd\n"
    "              send chord definition file, 'newsong.chd' to chord bank 1\n"
    "\n"
    "           kezacc /b2 /s47 newsong.chd\n"
    "              as above, but send to (b)ank 2 and change accompaniment (s)tyle\n"
    "              to 47\n"
    "\n"
    "           kezacc /b2 /s47 /i3 /a0x338 newsong.chd\n"
    "              as above, but for an MPU-401 MIDI interface set to\n"
    "              (i)nterrupt 3 at port (a)ddress 0x338 (338 Hexadecimal.)\n"
    "              Port address must be of the form 0xNNN.\n"
    "\n"
    " Example chord definition file:\n"
    " ----------------------------------------------------------------------------\n"
    " ; comments begin with ';' and first non comment line has to be as follows\n"
    " style : 49  tempo : 160  orch : rbc\n"
    " ; use form 'style:n  tempo:n  orch:xxx  beats:n' for non 4/4 meters\n"
    " ; possible chords: M, m, 7, m7, M7, mM7, m7-5, 7SUS4, aug, dim, 6, m6, 7-5\n"
    " ; orchestra settings: r,b,c,o   Rhythm fill patterns: f1, f2, f3, ending\n"
    " 4-FM  2-A#dim 2-Adim 8-G7 8-C7 2-FM 2-Fdim 4-C7 4-Rf1 4-Rf2\n"
    " 4-FM  2-A#dim 2-Adim 8-G7 8-C7 2-FM 2-Fdim 4-C7 4-Rf1 0-Or 8-Rending\n";

int run(TestPc& pc, std::vector<std::string> args) { return pc.run(kezacc_main, std::move(args)); }

// Byte i of the bank record, out of the message as it arrived.
int record_byte(const Bytes& message, std::size_t i) { return message.at(4 + 2 * i) << 4 | message.at(5 + 2 * i); }

// A machine without a card, where any access to the card's ports is counted.
struct NoCardPc {
  // Built without a card, so the claim made in the constructor is what answers at these ports.
  TestPc pc{false};
  int port_accesses = 0;
  NoCardPc() {
    // Both handlers hold a pointer to this object, so it must stay where it was built for as long
    // as the machine can call them. The range starts at 0x330, the address the program uses when
    // neither kez.cfg nor an option gives another.
    pc.machine().bus().claim(
        0x330, 2,
        [this](std::uint16_t) {
          // The read is counted, yet it gives the value of a bus that nothing drives, so the
          // program still finds no card.
          ++port_accesses;
          return platform::floating_bus;
        },
        [this](std::uint16_t, std::uint8_t) { ++port_accesses; });
  }
};

// The default TestPc has a card at the program's default settings, so neither kez.cfg nor an
// option is needed. The argument has no extension, and .chd is added to it.
TEST(Kezacc, SendsTheExampleFileAsOneMessageAndSaysNothing) {
  TestPc pc;
  write_text(pc.path("newsong.chd"), example_file);
  EXPECT_EQ(run(pc, {"newsong"}), 0);
  EXPECT_EQ(pc.out(), "");
  EXPECT_EQ(pc.err(), "");
  Bytes got = pc.peer().received_bytes();
  ASSERT_EQ(got.size(), 410u);
  EXPECT_EQ(got, Bytes(chord::chord_message[0].begin(), chord::chord_message[0].end()));
  // From index 4 on, two message bytes carry one record byte, high nibble first: 00 00 is bank 0,
  // and 03 01 is 0x31, which is style 49. F0 and the F7 at the end are the MIDI marks around a
  // system exclusive message.
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 8), (Bytes{0xF0, 0x43, 0x76, 0x02, 0x00, 0x00, 0x03, 0x01}));
  EXPECT_EQ(got[408], 0x4D);
  EXPECT_EQ(got[409], 0xF7);
  EXPECT_FALSE(mpu_is_open());
  EXPECT_FALSE(pc.card().uart_mode()) << "the card is reset on closing";
}

// Notes when the card leaves UART mode: the reset of the closing.
class ResetWatch final : public platform::Device {
 public:
  explicit ResetWatch(platform::Mpu401Card& card) : card_(card) {}
  void catch_up(platform::Micros now) override {
    // Only the change from UART mode to not UART mode counts, so the time before the card is
    // opened is not taken for a reset. The first such change is kept; the time noted is that of
    // the call that sees it.
    if (was_uart_ && !card_.uart_mode() && !reset_at) reset_at = now;
    // Must come after the comparison, which needs the state from the previous call.
    was_uart_ = card_.uart_mode();
  }
  // Zero means that no reset has been seen; the test checks for that before it calculates with the
  // time.
  platform::Micros reset_at = 0;

 private:
  platform::Mpu401Card& card_;
  bool was_uart_ = false;
};

// Each byte follows the byte pause (1 ms, or what the machine is set to), and
// the card is closed 32 byte pauses after the last byte was handed to it.
TEST(Kezacc, EveryBytePausesAndTheLastReachesTheCableBeforeTheEnd) {
  constexpr platform::Micros wire = platform::midi_wire::byte_time;
  // The shortest pause is one byte time on the wire. Below that the cable itself would set the
  // spacing, and the exact comparison of the gaps could not hold.
  for (const platform::Micros pause : {platform::Micros{1000}, wire, platform::Micros{2500}}) {
    SCOPED_TRACE(pause);
    TestPc pc;
    // For 1000 the machine's setting is left alone, so that round also proves the default value.
    if (pause != 1000) pc.machine().message_byte_pause = pause;  // the first is the standard pause
    ResetWatch watch(pc.card());
    pc.machine().attach(watch);
    write_text(pc.path("song.chd"), example_file);
    // The strings are named variables because argv needs writable characters that live through the
    // call. The closing null pointer is not counted in the 2 passed as argc.
    std::string program = "kezacc", file = "song.chd";
    char* argv[] = {program.data(), file.data(), nullptr};
    // Straight, without run_program's settling at the end.
    int status = -1;
    // The program may end by returning or by throwing ProgramExit; both ways set status, which
    // would otherwise stay at -1 and fail the check.
    try {
      status = kezacc_main(2, argv);
    } catch (const platform::ProgramExit& e) {
      status = e.status;
    }
    EXPECT_EQ(status, 0);
    const auto& rx = pc.peer().received;
    ASSERT_EQ(rx.size(), 410u) << "every byte is on the cable when the program ends";
    EXPECT_FALSE(pc.card().uart_mode());
    // 410 bytes have 409 gaps, and each must equal the pause exactly, so the loop starts at the
    // second byte.
    for (std::size_t i = 1; i < rx.size(); ++i) ASSERT_EQ(rx[i].at - rx[i - 1].at, pause) << "byte " << i;
    // The closing pause lets the message leave the card before the reset; the
    // last byte was handed over one wire time before it arrived.
    ASSERT_NE(watch.reset_at, 0u);
    // With a pause of 1000 the reset may come no sooner than 32000 microseconds after the last
    // byte was handed over, with 2500 no sooner than 80000. The upper bound adds two byte times.
    EXPECT_GE(watch.reset_at - (rx.back().at - wire), 32 * pause);
    EXPECT_LT(watch.reset_at - (rx.back().at - wire), 32 * pause + 2 * wire) << "no longer than it needs";
  }
}

struct OptionCase {
  std::vector<std::string> args;  // the file is added
  // Counted from 0 as in the record, while the option counts from 1: /b5 is expected as 4.
  int bank;
  int style;
  // GoogleTest finds this by argument lookup and prints the arguments in place of the struct's raw
  // bytes.
  friend void PrintTo(const OptionCase& c, std::ostream* os) {
    for (const std::string& a : c.args) *os << a << ' ';
  }
};

class KezaccOptions : public ::testing::TestWithParam<OptionCase> {};

// The file asks for style 49, so a case that expects 49 shows that the file's style stands, and
// any other value shows that /s replaced it.
TEST_P(KezaccOptions, ChooseTheBankAndStyle) {
  TestPc pc;
  write_text(pc.path("song.chd"), "style : 49 tempo : 160 orch : rbc\n4-FM\n");
  std::vector<std::string> args = GetParam().args;
  // The file name has to come last, because options after it are not looked at.
  args.push_back("song.chd");
  ASSERT_EQ(run(pc, args), 0) << pc.err();
  Bytes got = pc.peer().received_bytes();
  EXPECT_EQ(record_byte(got, 0), GetParam().bank);
  EXPECT_EQ(record_byte(got, 1), GetParam().style);
  EXPECT_EQ(pc.err(), "");
}

// An option's value may be joined to it or be the next argument, and the last of a repeated option
// wins: /b3 /b4 gives record value 3. The /s0 case shows that 0 is a real style and does not mean
// that none was given.
INSTANTIATE_TEST_SUITE_P(Args, KezaccOptions,
                         ::testing::Values(OptionCase{{}, 0, 49}, OptionCase{{"/b5"}, 4, 49},
                                           OptionCase{{"/b", "2"}, 1, 49}, OptionCase{{"/b3", "/b4"}, 3, 49},
                                           OptionCase{{"/s47"}, 0, 47}, OptionCase{{"/s0"}, 0, 0},
                                           OptionCase{{"/s99"}, 0, 99}, OptionCase{{"/b2", "/s", "7", "/s8"}, 1, 8}));

// A bank or style that is not one is refused before anything is sent: a
// mistyped bank would overwrite the song kept in bank 1, and a style past 99
// would wrap round to another.
TEST(Kezacc, ABankOrStyleOutOfRangeIsRefusedAndTheKeyboardUntouched) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // A bad style gets its one line alone, while a bad bank is followed by the usage text.
  const std::string bad_style = ": the style is a number from 0 to 99\n";
  const std::string bad_bank = std::string(": the bank is a number from 1 to 5\n") + usage_text;
  // The message joins the option and its value even when they were given apart, so "/s" and "100"
  // are reported as /s100. A number with anything after it, as in /b2x, is refused whole and not
  // cut to 2.
  const Case cases[] = {
      {{"/b0"}, "/b0" + bad_bank},          {{"/b6"}, "/b6" + bad_bank},      {{"/b-1"}, "/b-1" + bad_bank},
      {{"/b99999"}, "/b99999" + bad_bank},  {{"/bx"}, "/bx" + bad_bank},      {{"/b2x"}, "/b2x" + bad_bank},
      {{"/s999"}, "/s999" + bad_style},     {{"/sabc"}, "/sabc" + bad_style}, {{"/s-1"}, "/s-1" + bad_style},
      {{"/s", "100"}, "/s100" + bad_style},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    TestPc pc;
    write_text(pc.path("song.chd"), "style : 49 tempo : 160 orch : rbc\n4-FM\n");
    std::vector<std::string> args = c.args;
    args.push_back("song.chd");
    EXPECT_EQ(run(pc, args), 1);
    EXPECT_EQ(pc.err(), c.err);
    EXPECT_TRUE(pc.peer().received_bytes().empty());
    EXPECT_FALSE(pc.card().uart_mode()) << "the card is not opened";
  }
}

// Had the later options counted, /b3 would give record value 2 and /h would end the run with
// status 1. Status 0 and bank value 0 rule out both.
TEST(Kezacc, OptionsAfterTheFileAreIgnored) {
  TestPc pc;
  write_text(pc.path("song.chd"), "style : 1 tempo : 1 orch : r\n");
  ASSERT_EQ(run(pc, {"song", "/b3", "/h"}), 0);
  EXPECT_EQ(record_byte(pc.peer().received_bytes(), 0), 0);
}

struct CardCase {
  // A null pointer means that no file is written, which is not the same as an empty one.
  const char* config;  // kez.cfg, or none
  std::vector<std::string> options;
  const char* err;  // empty: the bank is sent
  friend void PrintTo(const CardCase& c, std::ostream* os) {
    *os << (c.config ? c.config : "no kez.cfg");
    for (const std::string& a : c.options) *os << ' ' << a;
  }
};

class KezaccCard : public ::testing::TestWithParam<CardCase> {};

// The card's jumpers say 0x338 and line 3.
TEST_P(KezaccCard, IsLookedForWhereTheFileAndTheOptionsSay) {
  // Address and interrupt line must both match these jumpers for the bank to be sent; with /a338
  // alone the line stays at 2 and the open fails.
  TestPc pc(true, {0x338, 3});
  write_text(pc.path("song.chd"), "style : 1 tempo : 1 orch : r\n");
  if (GetParam().config) write_text(pc.path("kez.cfg"), GetParam().config);
  std::vector<std::string> args = GetParam().options;
  args.push_back("song");
  int status = run(pc, args);
  EXPECT_EQ(pc.err(), GetParam().err);
  // The expected error text also decides the rest: when it is empty, status 0 and 410 bytes are
  // expected, otherwise status 1 and no bytes.
  bool sent = std::string(GetParam().err).empty();
  EXPECT_EQ(status, sent ? 0 : 1);
  EXPECT_EQ(pc.peer().received_bytes().size(), sent ? 410u : 0u);
}

// Options win over kez.cfg, but one that does not convert, such as /azz, leaves the file's value
// in force. The bases differ: "irq 10" in the file is read as hexadecimal and reported as 10H,
// while /i10 is decimal and reported as 0AH. Addresses are hexadecimal with or without 0x.
INSTANTIATE_TEST_SUITE_P(
    Settings, KezaccCard,
    ::testing::Values(CardCase{nullptr, {}, "MIDI Open Error   IRQ = 02H  Port Address = 330H\n"},
                      CardCase{nullptr, {"/a338", "/i3"}, ""}, CardCase{nullptr, {"/a0x338", "/i", "3"}, ""},
                      CardCase{nullptr, {"/a338"}, "MIDI Open Error   IRQ = 02H  Port Address = 338H\n"},
                      CardCase{"irq 3\naddress 0x338\n", {}, ""},
                      CardCase{"irq 5\naddress 300\n", {"/i3", "/a338"}, ""},
                      CardCase{"irq 3\naddress 338\n", {"/azz"}, ""},
                      CardCase{"irq 10\naddress 338\n", {}, "MIDI Open Error   IRQ = 10H  Port Address = 338H\n"},
                      CardCase{
                          "irq 3\naddress 338\n", {"/i10"}, "MIDI Open Error   IRQ = 0AH  Port Address = 338H\n"}));

struct Refusal {
  // Becomes part of the test's name, so it must be unique and hold no spaces or punctuation.
  const char* name;
  std::vector<std::string> args;
  std::string file;  // written as the named file when there is one
  // When this is empty no file is written, which is how the cases of a missing file are made.
  std::string file_name;
  std::string err;
  std::string out;
  friend void PrintTo(const Refusal& r, std::ostream* os) { *os << r.name; }
};

class KezaccRefuses : public ::testing::TestWithParam<Refusal> {};

// With no card at all, and any access to its ports counted: a refusal is the
// program's own message and never touches the card.
TEST_P(KezaccRefuses, WithItsTextAndStatus1BeforeTheCard) {
  NoCardPc m;
  const Refusal& r = GetParam();
  if (!r.file_name.empty()) write_text(m.pc.path(r.file_name), r.file);
  EXPECT_EQ(run(m.pc, r.args), 1);
  EXPECT_EQ(m.pc.err(), r.err);
  EXPECT_EQ(m.pc.out(), r.out);
  EXPECT_EQ(m.port_accesses, 0);
}

const std::string good_file = "style : 1 tempo : 1 orch : r\n";

// The line number is fixed at 1 because the cases that use this have their bad header on the first
// line.
std::string header_reason(const std::string& file) {
  return "(line 1 of " + file +
         ": the first line that is not a comment must be the header \"style : n tempo : n orch : x\")\n";
}

// Names are reported in lower case, with .chd added only when the last component has no extension,
// and control characters appear in caret form: 0x1B as ^[ and 0x7F as ^?. The mark ==> stands
// before the item that was refused. The binary case gives its length of 9 because its fourth byte
// is a NUL, at which a plain C string would end after 3 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, KezaccRefuses,
    ::testing::Values(
        Refusal{"NoFile", {}, "", "", usage_text, ""},
        Refusal{"FileStartsWithNeitherLetterNorDigit", {"_x.chd"}, good_file, "_x.chd", usage_text, ""},
        Refusal{"UnknownOption",
                {"/q", "song"},
                good_file,
                "song.chd",
                std::string("get command line option: Invalid argument\n") + usage_text,
                ""},
        Refusal{"OptionWithoutItsArgument",
                {"/b"},
                "",
                "",
                std::string("get command line option: Invalid argument\n") + usage_text,
                ""},
        Refusal{"Help", {"/h", "song"}, good_file, "song.chd", "", help_text},
        Refusal{"MissingFileInLowerCase",
                {"SONG"},
                "",
                "",
                "Could not open file song.chd\n(song.chd: No such file or directory)\n",
                ""},
        Refusal{"MissingFileWithItsOwnExtension",
                {"Dir/Song.X"},
                "",
                "",
                "Could not open file dir/song.x\n(dir/song.x: No such file or directory)\n",
                ""},
        // Only the last component decides: a dot in a folder is no extension.
        Refusal{"MissingFileInAFolderWithADot",
                {"../Dir.X/Song"},
                "",
                "",
                "Could not open file ../dir.x/song.chd\n(../dir.x/song.chd: No such file or directory)\n",
                ""},
        Refusal{"BadHeader",
                {"song"},
                "style : 1 tempo : 1\n",
                "song.chd",
                "Invalid line 1:\nstyle : 1 tempo : 1\n" + header_reason("song.chd"),
                ""},
        Refusal{"BadItem",
                {"song"},
                good_file + "4-FM 4-Gx\n",
                "song.chd",
                "Error in line 2:\n4-FM  ==>4-Gx\n(line 2 of song.chd: unknown chord type \"Gx\"; the types are M, m, "
                "7, m7, "
                "M7, mM7, m7-5, 7SUS4, aug, dim, 6, m6 and 7-5)\n",
                ""},
        Refusal{
            "OverTheRecordsLimits",
            {"song"},
            good_file + "99-FM\n",
            "song.chd",
            "Error in line 2:\n ==>99-FM\n(line 2 of song.chd: the beat count of \"99-FM\" is out of range here: the "
            "next item must begin within 15 measures)\n",
            ""},
        Refusal{
            "EndlessLine", {"song"}, std::string(60000, '4'), "song.chd", "Line 1 is longer than 130 characters\n", ""},
        // A chord file holds at most 96 items: 64 KiB is far past any.
        Refusal{"LongerThanAnyChordFile",
                {"song"},
                good_file + std::string(70000, ' ') + "\n",
                "song.chd",
                "song.chd is longer than any chord file: more than 65536 bytes (a chord file holds at most 96 items)\n",
                ""},
        Refusal{"NotAChordFile",
                {"kez.cfg"},
                "irq 3\naddress 0x338\n",
                "kez.cfg",
                "Invalid line 1:\nirq 3\n" + header_reason("kez.cfg"),
                ""},
        // A binary file is refused as one, and none of its bytes are echoed.
        Refusal{"BinaryFile",
                {"bank.kez"},
                std::string("\xF0\x43\x76\x00\x1B[2J\x07", 9) + "\n",
                "bank.kez",
                "bank.kez is not a chord file: line 1 holds control characters (a chord file is plain text)\n",
                ""},
        Refusal{"ControlCharacterInAComment",
                {"song"},
                good_file + "; a\x1B]0;title\x07\n",
                "song.chd",
                "song.chd is not a chord file: line 2 holds control characters (a chord file is plain text)\n",
                ""},
        Refusal{"ALoneCarriageReturn",
                {"song"},
                "style : 1 tempo : 1 orch : r\r4-FM\n",
                "song.chd",
                "song.chd is not a chord file: line 1 holds control characters (a chord file is plain text)\n",
                ""},
        Refusal{"NameWithControlCharacters",
                {"song\x1B[2J\x7F"},
                "",
                "",
                "Could not open file song^[[2j^?.chd\n(song^[[2j^?.chd: No such file or directory)\n",
                ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Nothing that is no chord file is read for long: a FIFO is never waited on,
// a device never read from, and a huge file refused by its size.
TEST(Kezacc, WhatIsNoChordFileIsRefusedAtOnceWithWhatItIs) {
  struct Case {
    const char* name;
    // Creates the object at the path it is given. It returns void because the ASSERT macros need
    // that; a failing one leaves only this function, not the test.
    std::function<void(const std::string&)> make;
    std::string err;
  };
  const Case cases[] = {
      {"fifo.chd", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); },
       "fifo.chd is a FIFO, not a file\n"},
      {"zero.chd", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
       "zero.chd is a character device, not a file\n"},
      // A socket cannot even be opened: what it is is still said.
      {"sock.chd",
       [](const std::string& p) {
         sockaddr_un address{};
         address.sun_family = AF_UNIX;
         // The comparison is strict because copy adds no terminator: at least one byte of the
         // zeroed sun_path must remain to end the name.
         ASSERT_LT(p.size(), sizeof address.sun_path);
         p.copy(address.sun_path, p.size());
         const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
         // Closing the descriptor does not remove the socket's name from the folder, so the
         // program still finds it there.
         close(s);
       },
       "sock.chd is a socket, not a file\n"},
      {"sparse.chd",
       [](const std::string& p) {
         // truncate needs a file that exists, so an empty one is made first and then stretched to
         // 1073741824 bytes without writing any data.
         write_text(p, "");
         ASSERT_EQ(truncate(p.c_str(), 1L << 30), 0);
       },
       "sparse.chd is longer than any chord file: more than 65536 bytes (a chord file holds at most 96 items)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    c.make(pc.path(c.name));
    EXPECT_EQ(run(pc, {c.name}), 1);
    EXPECT_EQ(pc.err(), c.err);
    EXPECT_TRUE(pc.peer().received_bytes().empty());
  }
}

TEST(Kezacc, ASignalEndsTheReadingOfTheFile) {
  chord_test::Reading r = [] {
    // The request is raised before the reading begins, and the text is a valid chord file, so the
    // status can come only from the signal: 128 + 15 = 143 for SIGTERM.
    platform::raise_stop_request(SIGTERM);
    return chord_test::read_text(good_file + "4-FM\n");
  }();
  EXPECT_EQ(r.status, 128 + SIGTERM);
}

TEST(Kezacc, FileNamesFollowDosRules) {
  struct Case {
    const char* arg;
    const char* file;  // written before the run
  };
  // Host names are long: a name far past the old 79 characters still opens.
  const std::string long_name(200, 'n');
  // Case keeps bare pointers, so this string needs a name of its own to live through the loop.
  // With the extension it has 204 characters.
  const std::string long_file = long_name + ".chd";
  // A name with an extension is used as it stands, and one without gets .chd. Letter case does not
  // matter: SONG opens Song.Chd.
  for (Case c : {Case{"song", "song.chd"}, Case{"song.txt", "song.txt"}, Case{"SONG", "Song.Chd"},
                 Case{"3rd", "3rd.chd"}, Case{long_name.c_str(), long_file.c_str()}}) {
    TestPc pc;
    write_text(pc.path(c.file), "style : 1 tempo : 1 orch : r\n");
    // A decoy whose text is no valid header: were it opened in place of the right file, the run
    // would be refused and no 410 bytes would arrive.
    write_text(pc.path("song.chd.txt"), "not this one");
    EXPECT_EQ(run(pc, {c.arg}), 0) << c.arg << ": " << pc.err();
    EXPECT_EQ(pc.peer().received_bytes().size(), 410u) << c.arg;
  }
}

}  // namespace
