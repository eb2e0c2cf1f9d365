// The three programs' command lines as a Linux shell gives them: host paths,
// --help and --version, and what the DOS-style use keeps.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/programs/host_process.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::FakeKeyboardPort;
using test_support::HostProcess;
using Bytes = std::vector<std::uint8_t>;

// The timeouts of HostProcess and FakeKeyboardPort are in milliseconds, so 60 * seconds is one
// minute.
constexpr int seconds = 1000;
// 5 * 74 = 370 bytes.
constexpr std::size_t bank_bytes_sent = 5 * (72 + 2);  // five voice messages, each with its program change
constexpr std::size_t chord_message_bytes = 410;
const std::string chord_file = "style : 49 tempo : 160 orch : rbc\n4-FM 4-G7\n";

void write_text(const std::string& path, const std::string& text) {
  test_support::write_file(path, Bytes(text.begin(), text.end()));
}

// A test starts a program with start(), reads what it sends from "port", then asks the process for
// its status and output. Files, settings and state all lie under "dir", which goes away with the
// test.
class CommandLineHost : public ::testing::Test {
 protected:
  void SetUp() override { dir = test_support::make_scratch_dir(); }
  void TearDown() override { test_support::remove_dir(dir); }
  // Each run on a port of its own: a pseudo-terminal that one program has
  // closed reads as hung up until the next opens it.
  std::unique_ptr<HostProcess> start(const char* program, std::vector<std::string> args,
                                     std::vector<std::string> extra_env = {}, const std::string& cwd = "") {
    port = std::make_unique<FakeKeyboardPort>();
    // State and settings are pointed into the scratch directory, so the user's own files neither
    // sway a run nor are changed by it.
    std::vector<std::string> env{"KEZ_MIDI=" + port->device(), "XDG_STATE_HOME=" + dir + "/state",
                                 "XDG_CONFIG_HOME=" + dir + "/config"};
    // The extra settings go last: the child puts them into its environment in order, and a later
    // value for a name replaces the earlier one.
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    // The program's captured output is also written to the directory it runs in, as .stdout and
    // .stderr.
    return std::make_unique<HostProcess>(program, args, env, cwd.empty() ? dir : cwd);
  }
  // The ASSERT ends only this helper; the test itself goes on, with the failure recorded.
  void make_dir(const std::string& name) { ASSERT_EQ(mkdir((dir + "/" + name).c_str(), 0755), 0) << name; }
  std::unique_ptr<FakeKeyboardPort> port;
  std::string dir;
};

TEST_F(CommandLineHost, EveryProgramTakesPathsAsAShellGivesThem) {
  const Bytes demo = test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez");
  // The byte counts below depend on this example, so a changed file is noticed here first.
  ASSERT_EQ(demo.size(), 493u);
  const Bytes dump{0xF0, 0x43, 0x76, 0x00, 0x01, 0x02, 0xF7};
  make_dir("songs");
  make_dir("songs/sub");
  make_dir("my banks");
  make_dir("songs.v2");
  test_support::write_file(dir + "/songs/piano.kez", demo);
  test_support::write_file(dir + "/songs/sub/piano.kez", demo);
  test_support::write_file(dir + "/my banks/piano.kez", demo);
  test_support::write_file(dir + "/my banks/backup.all", dump);
  write_text(dir + "/songs.v2/blues.chd", chord_file);

  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::size_t bytes_sent;
  };
  // Relative paths count from dir/songs, where each program is started: "./piano" is
  // songs/piano.kez and "../my banks/piano.kez" lies beside songs.
  const Case cases[] = {
      {KEZ_PATH, {"/t", dir + "/my banks/piano"}, bank_bytes_sent},  // absolute, with a space, ".kez" added
      {KEZ_PATH, {"/t", "./piano"}, bank_bytes_sent},
      {KEZ_PATH, {"/t", "../my banks/piano.kez"}, bank_bytes_sent},
      {KEZ_PATH, {"/t", "sub/piano"}, bank_bytes_sent},
      {KEZ_PATH, {"/t", "--", "./piano"}, bank_bytes_sent},
      {KEZACC_PATH, {"../songs.v2/blues"}, chord_message_bytes},  // the folder's dot is no extension
      {KEZACC_PATH, {"/b2", "--", dir + "/songs.v2/blues.chd"}, chord_message_bytes},
      {KEZDUMP_PATH, {"/t", dir + "/my banks/backup.all"}, dump.size()},
      {KEZDUMP_PATH, {"/t", "../my banks/backup.all"}, dump.size()},
  };
  for (const Case& c : cases) {
    std::string shown = c.program;
    for (const std::string& a : c.args) shown += " [" + a + "]";
    SCOPED_TRACE(shown);
    auto p = start(c.program, c.args, {}, dir + "/songs");
    // Read before waiting for the end: a pseudo-terminal holds only so much, and a program whose
    // output nobody takes could block and never exit.
    const Bytes sent = port->read_bytes(c.bytes_sent, 60 * seconds);
    EXPECT_EQ(p->wait(60 * seconds), 0) << p->err();
    EXPECT_EQ(p->err(), "");
    // read_bytes may return fewer or more bytes than asked for, so the total with what still
    // trickles in is compared: both a lost byte and a surplus one fail.
    EXPECT_EQ(sent.size() + port->read_until_quiet(300).size(), c.bytes_sent);
  }
}

struct Program {
  const char* path;
  const char* name;
  const char* help_starts;
  // What /h does, as each program always did.
  int dos_help_status;
  // True when /h is answered by the short usage on the error stream, false when it prints the help
  // on standard output.
  bool dos_help_is_usage;
  const char* dos_help_ends;  // its last line: the host's lines come after it only on --help
};

const Program programs[] = {
    {KEZ_PATH, "kez", "Usage:  kez [/tph]", 1, true, ""},
    {KEZACC_PATH, "kezacc", "Usage:  kezacc [/h]", 1, false, "0-Or 8-Rending\n"},
    {KEZDUMP_PATH, "kezdump", "   Usage:  kezdump [/vmcd]", 0, false, "display this (h)elp screen\n"},
};

// The help is read in a terminal of 80 columns, where a longer line breaks.
std::size_t widest_line(const std::string& text) {
  // Widths are counted in bytes without the newline, and a last line that has none counts too:
  // "ab\nabcd" gives 4.
  std::size_t widest = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    widest = std::max(widest, end - start);
    // Past the newline, or past the end of the text after an unterminated last line, which ends
    // the loop.
    start = end + 1;
  }
  return widest;
}

TEST_F(CommandLineHost, HelpAndVersionAreAnsweredBeforeTheOptionsWhateverTheSwitchCharacter) {
  struct Ask {
    std::vector<std::string> args;
    std::vector<std::string> env;
  };
  for (const Program& prog : programs) {
    SCOPED_TRACE(prog.name);
    for (const Ask& ask : {Ask{{"--help"}, {}}, Ask{{"-h"}, {}}, Ask{{"/t", "--help", "x"}, {}},
                           Ask{{"--help"}, {"SWITCHAR=-"}}, Ask{{"-t", "--help"}, {"SWITCHAR=-"}}}) {
      SCOPED_TRACE(ask.args.front() + (ask.env.empty() ? "" : " with " + ask.env.front()));
      auto p = start(prog.path, ask.args, ask.env);
      EXPECT_EQ(p->wait(30 * seconds), 0);
      EXPECT_EQ(p->out().rfind(prog.help_starts, 0), 0u) << p->out();
      // Where the keyboard is chosen is said, as the DOS help never could.
      EXPECT_NE(p->out().find("KEZ_MIDI"), std::string::npos) << p->out();
      EXPECT_EQ(p->err(), "");
    }
    auto version = start(prog.path, {"--version"});
    EXPECT_EQ(version->wait(30 * seconds), 0);
    EXPECT_EQ(version->out(), std::string(prog.name) + " " KEZ_VERSION "\n");
    EXPECT_EQ(version->err(), "");
    // They need no keyboard: one that cannot be reached stands in the way of neither.
    for (const std::string& unreachable : {"KEZ_MIDI=" + dir + "/no-such-device", "KEZ_MIDI=virtual:" + dir})
      for (const char* ask : {"--help", "--version"}) {
        SCOPED_TRACE(std::string(ask) + " with " + unreachable);
        auto p = start(prog.path, {ask}, {unreachable});
        EXPECT_EQ(p->wait(30 * seconds), 0);
        EXPECT_EQ(p->out().rfind(ask == std::string("--help") ? prog.help_starts : prog.name, 0), 0u) << p->out();
        EXPECT_EQ(p->err(), "");
      }

    auto dos_help = start(prog.path, {"/h"});
    EXPECT_EQ(dos_help->wait(30 * seconds), prog.dos_help_status);
    if (prog.dos_help_is_usage) {
      EXPECT_EQ(dos_help->err(), "\nusage: kez [/tph] [/a<MPUaddr>] [/i<MPUirq>] [patchfile]\n");
      EXPECT_EQ(dos_help->out(), "");
    } else {
      EXPECT_EQ(dos_help->out().rfind(prog.help_starts, 0), 0u) << dos_help->out();
      const std::string& out = dos_help->out();
      const std::string ends = prog.dos_help_ends;
      EXPECT_TRUE(out.size() >= ends.size() && out.compare(out.size() - ends.size(), ends.size(), ends) == 0) << out;
    }
    // With "-" as the switch character, -h is the program's own option, as /h is with "/".
    auto dash_h = start(prog.path, {"-h"}, {"SWITCHAR=-"});
    EXPECT_EQ(dash_h->wait(30 * seconds), prog.dos_help_status);
    EXPECT_EQ(dash_h->out(), dos_help->out());
    EXPECT_EQ(dash_h->err(), dos_help->err());
  }
  // After "--" every argument is an operand, and "--help" is no file name.
  auto operand = start(KEZDUMP_PATH, {"/t", "--", "--help"});
  EXPECT_EQ(operand->wait(30 * seconds), 1);
  EXPECT_EQ(operand->out(), "");
  EXPECT_EQ(operand->err().rfind("\nusage: kezdump", 0), 0u) << operand->err();
}

TEST_F(CommandLineHost, EveryHelpFitsATerminalOfEightyColumns) {
  // kezplay is held to the width here, though it is not in the table of programs above.
  for (const char* path : {KEZ_PATH, KEZACC_PATH, KEZDUMP_PATH, KEZPLAY_PATH}) {
    SCOPED_TRACE(path);
    auto p = start(path, {"--help"});
    EXPECT_EQ(p->wait(30 * seconds), 0);
    EXPECT_LE(widest_line(p->out()), 80u) << p->out();
  }
}

TEST_F(CommandLineHost, KezaccRefusesABinaryFileWithoutEchoingIt) {
  test_support::write_file(dir + "/demo.kez", test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
  auto p = start(KEZACC_PATH, {"demo.kez"});
  EXPECT_EQ(p->wait(30 * seconds), 1);
  const std::string err = p->err();
  // The whole error text is compared, so a single byte of the file echoed to the terminal would
  // fail the test.
  EXPECT_EQ(err, "demo.kez is not a chord file: line 1 holds control characters (a chord file is plain text)\n");
  EXPECT_TRUE(port->read_until_quiet(300).empty()) << "nothing is sent";
}

// Refusals that once sent to bank 1, spun for ever on an endless file, waited
// for a FIFO's writer or left the shell's prompt on their line: each ends at
// once with its line, status 1, and nothing sent.
TEST_F(CommandLineHost, KezaccRefusesAtOnceAndSendsNothing) {
  write_text(dir + "/song.chd", chord_file);
  ASSERT_EQ(symlink("/dev/zero", (dir + "/zero.chd").c_str()), 0);
  ASSERT_EQ(mkfifo((dir + "/fifo.chd").c_str(), 0644), 0);
  const std::string usage =
      "\nusage: kezacc [/h] [/b<BANK#>] [/s<STYLE#>] [/a<MPUaddr>] [/i<MPUirq>] file\n"
      "\n(enter 'kezacc /h' for additional help)\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"/b6", "song"}, "/b6: the bank is a number from 1 to 5\n" + usage},
      {{"/b0", "song"}, "/b0: the bank is a number from 1 to 5\n" + usage},
      {{"/s999", "song"}, "/s999: the style is a number from 0 to 99\n"},
      {{"nosuch"}, "Could not open file nosuch.chd\n(nosuch.chd: No such file or directory)\n"},
      {{"zero"}, "zero.chd is a character device, not a file\n"},
      {{"fifo"}, "fifo.chd is a FIFO, not a file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.front());
    auto p = start(KEZACC_PATH, c.args);
    EXPECT_EQ(p->wait(30 * seconds), 1);
    EXPECT_EQ(p->err(), c.err);
    EXPECT_TRUE(port->read_until_quiet(300).empty()) << "nothing is sent";
  }
}

// KEZ_BYTE_PAUSE reaches the programs' pacing: kezacc's 410 bytes at 3 ms
// apart take over a second (at the standard 1 ms, 0.41 s). A value outside its
// range stops the program before it sends anything, with the range.
TEST_F(CommandLineHost, KezBytePauseSetsThePacingAndIsRefusedOutsideItsRange) {
  write_text(dir + "/song.chd", chord_file);
  auto p = start(KEZACC_PATH, {"song.chd"}, {"KEZ_BYTE_PAUSE=3000"});
  std::vector<double> times;
  const Bytes sent = port->read_bytes(chord_message_bytes, 60 * seconds, &times);
  EXPECT_EQ(p->wait(60 * seconds), 0) << p->err();
  ASSERT_EQ(sent.size(), chord_message_bytes);
  EXPECT_GE(times.back() - times.front(), 409 * 3e-3 - 0.01);

  for (const char* bad : {"KEZ_BYTE_PAUSE=100", "KEZ_BYTE_PAUSE=20000", "KEZ_BYTE_PAUSE=1ms"}) {
    SCOPED_TRACE(bad);
    auto refused = start(KEZACC_PATH, {"song.chd"}, {bad});
    EXPECT_EQ(refused->wait(30 * seconds), 1);
    EXPECT_EQ(refused->err(),
              std::string("kezacc: ") + bad + ": expected the pause before each byte in microseconds, 320 to 10000\n");
    EXPECT_TRUE(port->read_until_quiet(300).empty()) << "nothing is sent";
  }
}

TEST_F(CommandLineHost, ACommandLineLongerThanTheScannerCanCountIsRefused) {
  std::vector<std::string> args(40000, "/v");
  args.push_back("out.all");
  auto p = start(KEZDUMP_PATH, args);
  // Status 1 with the program's own message shows that the program did start: had the system
  // refused the list, the child would have ended with 127.
  EXPECT_EQ(p->wait(30 * seconds), 1);
  EXPECT_EQ(p->err(),
            "get command line option: Arg list too big\n"
            "\nusage: kezdump [/vmcd] [/t] [/h] [/i<IRQ#>] [/a<MPU Address>] file\n"
            "\n(enter 'kezdump /h' for additional help)\n");
  EXPECT_EQ(p->out(), "");
}

// The card kezacc looks for tells which kez.cfg it read: the jumpers stay at
// 0x330 and line 2, so any other setting gives the open error naming it.
TEST_F(CommandLineHost, KezCfgIsReadHereElseFromTheUsersSettingsFolder) {
  for (const char* d : {"songs", "config", "config/kez", "home", "home/.config", "home/.config/kez"}) make_dir(d);
  write_text(dir + "/songs/song.chd", chord_file);
  write_text(dir + "/config/kez/kez.cfg", "address 300\n");
  write_text(dir + "/home/.config/kez/kez.cfg", "irq 5\n");
  struct Case {
    std::vector<std::string> env;
    const char* here;  // the current directory's kez.cfg, when there is one
    const char* err;
  };
  const Case cases[] = {
      {{}, nullptr, "MIDI Open Error   IRQ = 02H  Port Address = 300H\n"},
      {{"XDG_CONFIG_HOME=", "HOME=" + dir + "/home"}, nullptr, "MIDI Open Error   IRQ = 05H  Port Address = 330H\n"},
      {{"XDG_CONFIG_HOME=config", "HOME=" + dir + "/home"},
       nullptr,  // a relative XDG path is none
       "MIDI Open Error   IRQ = 05H  Port Address = 330H\n"},
      {{}, "irq 3\n", "MIDI Open Error   IRQ = 03H  Port Address = 330H\n"},
      {{"XDG_CONFIG_HOME=" + dir + "/nowhere", "HOME=" + dir + "/nowhere"}, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env.empty() ? std::string("XDG_CONFIG_HOME set") : c.env.front());
    std::remove((dir + "/songs/kez.cfg").c_str());
    if (c.here) write_text(dir + "/songs/kez.cfg", c.here);
    auto p = start(KEZACC_PATH, {"song"}, c.env, dir + "/songs");
    const std::size_t expected = c.err[0] ? 0u : chord_message_bytes;
    const Bytes sent = port->read_bytes(expected, 60 * seconds);
    EXPECT_EQ(p->wait(30 * seconds), c.err[0] ? 1 : 0);
    EXPECT_EQ(p->err(), c.err);
    EXPECT_EQ(sent.size() + port->read_until_quiet(300).size(), expected);
  }
}

}  // namespace
