// kezlib as a user runs it: the files it writes load in kez and reach the
// virtual keyboard as they are, and what it says when it cannot.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/sysex_format.h"
#include "sound_measure.h"
#include "tests/programs/host_process.h"
#include "tests/programs/wav_samples.h"
#include "tests/support/test_pc.h"
#include "tests/support/voice_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::HostProcess;

// One second in milliseconds: timeouts are written as a count times this, so 60 * seconds is
// 60000, a minute's wait.
constexpr int seconds = 1000;
// A voice message is 0xF0, three header bytes, 33 data bytes sent as two nibbles each, a checksum
// and 0xF7: 1 + 3 + 66 + 1 + 1 = 72. The fixed offsets used below (4 for the first nibble, 70 for
// the checksum, 71 for the end) follow from this.
constexpr std::size_t message_bytes = 72;
constexpr std::size_t voices_bytes = 5 * message_bytes;
// The five voice messages take bytes 0 to 359. The names follow as one message: 0xF0 at 360, a
// zero at 361, five slots of 26 bytes from 362 to 491, and 0xF7 at 492, so 360 + 2 + 130 + 1 =
// 493.
constexpr std::size_t bank_bytes = 493;

// A voice message with header `h1 h2 h3` whose data bytes are `fill` + k, the
// bank number in data byte 0.
Bytes voice_message(std::uint8_t bank, std::uint8_t fill, std::array<std::uint8_t, 3> h = {0x43, 0x76, 0x01}) {
  std::array<std::uint8_t, 33> data{};
  // Every data byte differs from its neighbour, so a voice that is shifted, truncated or swapped
  // shows up in a byte comparison. With bank 2 and fill 0x30 the data runs 0x02, 0x31, 0x32 and on
  // to 0x50.
  for (int k = 0; k < 33; ++k) data[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(k == 0 ? bank : fill + k);
  return test_support::voice_message_of(data, h);
}

Bytes bank_file(std::uint8_t fill, const std::vector<std::string>& names,
                std::array<std::uint8_t, 3> header = {0x43, 0x76, 0x01}) {
  std::array<Bytes, 5> messages;
  // The fill moves up by 16 for each voice, so no two voices of one file agree at any data byte.
  // With fill 0x10, data byte 1 is 0x11 in the first voice and 0x51 in the fifth.
  for (int b = 0; b < 5; ++b)
    messages[static_cast<std::size_t>(b)] =
        voice_message(static_cast<std::uint8_t>(b), static_cast<std::uint8_t>(fill + 16 * b), header);
  return test_support::bank_file_of(messages, names);
}

// One SBI instrument, by the published layout: a sustained sine carrier at
// multiple 2, modulated lightly by one at multiple 1.
Bytes sbi_file(const std::string& name) {
  Bytes out{'S', 'B', 'I', 0x1A};
  std::string n = name;
  // The name field has a fixed width of 32 bytes: a shorter name is padded with zeros and a longer
  // one cut, so the registers that follow start at offset 36 whatever the name.
  n.resize(32, '\0');
  out.insert(out.end(), n.begin(), n.end());
  // Modulator and carrier alternate, modulator first. 0x22 is the carrier's sustain bit with
  // multiple 2, and its level byte 0x00 is no attenuation; the modulator's 0x20 attenuates it,
  // which keeps the modulation light. The last byte, 0x02, is feedback 1 with the connection bit
  // clear, so one operator modulates the other.
  const Bytes regs{0x01, 0x22, 0x20, 0x00, 0xF2, 0xF2, 0x44, 0x44, 0x00, 0x00, 0x02};
  out.insert(out.end(), regs.begin(), regs.end());
  // Name and registers end at 4 + 32 + 11 = 47 bytes; five zeros fill the file up to 52.
  out.resize(52, 0);
  return out;
}

// Voice messages among other traffic: a program change, another maker's
// message, a chord bank's start, a real-time byte.
Bytes syx_stream(const Bytes& first, const Bytes& second) {
  Bytes out{0xC0, 0x05, 0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  out.insert(out.end(), first.begin(), first.end());
  // The chord bank's start shares the first two header bytes, 0x43 0x76, with a voice message and
  // differs in the third. A reader that looked no further would count it as a voice, and then
  // FILE:2 would no longer mean `second`.
  out.insert(out.end(), {0xF8, 0xF0, 0x43, 0x76, 0x02, 0x00, 0x01, 0xF7});
  out.insert(out.end(), second.begin(), second.end());
  return out;
}

Bytes part(const Bytes& b, std::size_t at, std::size_t n) {
  // A range past the end gives an empty result instead of reading outside the vector, so a file
  // that came out too short fails its comparison with real bytes rather than crashing the test.
  if (b.size() < at + n) return {};
  return Bytes(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + n));
}
// `n` counts from 0 here, while voices on the command line count from 1: a.kez:3 is message_of(a,
// 2).
Bytes message_of(const Bytes& file, int n) {
  return part(file, static_cast<std::size_t>(n) * message_bytes, message_bytes);
}

std::string name_of(const Bytes& bank, int n) {
  // Slots start two bytes after the voices, past the 0xF0 and the zero. Slot 1 is therefore bytes
  // 388 to 413.
  const Bytes slot = part(bank, voices_bytes + 2 + 26 * static_cast<std::size_t>(n), 26);
  // The name ends at the first zero, or fills all 26 bytes if there is none. A slot that starts
  // with zero gives an empty name.
  return std::string(slot.begin(), std::find(slot.begin(), slot.end(), 0));
}

// A message as the keyboard takes it: framed, every data byte below 0x80, the
// checksum right.
void expect_sendable(const Bytes& m, int bank) {
  // This leaves the helper at once when the size is wrong, which keeps the indexing below in
  // range. It returns only from the helper: the calling test is marked failed but goes on.
  ASSERT_EQ(m.size(), message_bytes);
  EXPECT_EQ(m[0], 0xF0);
  EXPECT_EQ(m[71], 0xF7);
  for (std::size_t i = 1; i < 71; ++i) EXPECT_LT(m[i], 0x80) << i;
  // The 33 data bytes travel as 66 nibbles, so these are held to a tighter bound than the 7 bits
  // that hold for the header and checksum.
  for (std::size_t i = 4; i < 70; ++i) EXPECT_LT(m[i], 0x10) << i;
  EXPECT_EQ(instrument::checksum(std::span(m).subspan(4, 66)), m[70]);
  // The high nibble comes first. For bank 3 the two bytes are 0x00 and 0x03.
  EXPECT_EQ(m[4] << 4 | m[5], bank) << "data byte 0 is the bank it is for";
}

// Each test works in its own scratch directory, which starts with a copy of the demo bank and a
// made-up bank, a.kez. Tests name files relative to it, and `out` and `err` hold the texts of the
// latest run() only.
class Kezlib : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::make_scratch_dir();
    test_support::write_file(dir + "/demo.kez", test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
    test_support::write_file(dir + "/a.kez", bank_file(0x10, {"Alpha", "Beta", "Gamma", "Delta", "Epsilon"}));
  }
  void TearDown() override { test_support::remove_dir(dir); }
  // Runs kezlib unless another program is given; kez and kezplay get the same directory and
  // virtual keyboard. That keyboard's memory is in memory.syx, so a test can read what arrived
  // after the program has ended.
  int run(std::vector<std::string> args, const char* program = KEZLIB_PATH) {
    HostProcess p(program, args, {"KEZ_MIDI=virtual:" + dir + "/memory.syx", "KEZ_AUDIO=none"}, dir);
    // The texts are taken after the program has ended, when they are complete, and copied into the
    // fixture because the process object goes away on return.
    const int status = p.wait(60 * seconds);
    out = p.out();
    err = p.err();
    return status;
  }
  Bytes file(const std::string& name) const { return test_support::read_file(dir + "/" + name); }
  // For a path used as it stands, such as the WAD's; exists() looks in the scratch directory
  // instead.
  static bool exists_at(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
  }
  bool exists(const std::string& name) const {
    struct stat st {};
    return ::stat((dir + "/" + name).c_str(), &st) == 0;
  }
  std::string dir, out, err;
};

TEST_F(Kezlib, BankTakesTheVoicesNamedAndTheRestFromTheDemoBankOrTheBankItReplaces) {
  const Bytes a = file("a.kez");
  const Bytes demo = file("demo.kez");
  // One voice is picked by number and one by name. The name is given in lower case although the
  // bank says Epsilon, so the match must ignore case.
  ASSERT_EQ(run({"bank", "new.kez", "a.kez:3", "a.kez:epsilon"}), 0) << err;
  const Bytes made = file("new.kez");
  ASSERT_EQ(made.size(), bank_bytes);
  // Each voice as it was but for data byte 0, its new bank; its own header.
  Bytes gamma = message_of(a, 2), epsilon = message_of(a, 4);
  // Byte 5 is the low nibble of data byte 0. Gamma goes from bank 2 to 0 and Epsilon from 4 to 1;
  // the high nibble is zero for all five banks and needs no change.
  gamma[5] = 0, epsilon[5] = 1;
  // The checksum covers data byte 0 too, so a new bank number makes the old one wrong. It must be
  // computed after the change above.
  for (Bytes* m : {&gamma, &epsilon}) (*m)[70] = instrument::checksum(std::span(*m).subspan(4, 66));
  EXPECT_EQ(message_of(made, 0), gamma);
  EXPECT_EQ(message_of(made, 1), epsilon);
  for (int n = 2; n < 5; ++n) EXPECT_EQ(message_of(made, n), message_of(demo, n)) << n;
  const std::vector<std::string> names = {"Gamma", "Epsilon", "Organ", "Strings", "Bass"};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(name_of(made, n), names[static_cast<std::size_t>(n)]);
  EXPECT_EQ(made[360], 0xF0);
  EXPECT_EQ(made[361], 0x00);
  EXPECT_EQ(made[492], 0xF7);

  // Into a bank that exists, the slots not named stay as they were there.
  ASSERT_EQ(run({"bank", "new.kez", "demo.kez:1"}), 0) << err;
  const Bytes again = file("new.kez");
  EXPECT_EQ(message_of(again, 0), message_of(demo, 0));
  for (int n = 1; n < 5; ++n) EXPECT_EQ(message_of(again, n), message_of(made, n)) << n;
  EXPECT_EQ(name_of(again, 0), "Electric Piano");
  EXPECT_EQ(name_of(again, 1), "Epsilon");
  for (int n = 0; n < 5; ++n) expect_sendable(message_of(again, n), n);
}

// A name without a dot is the bank file of that name, unless a file of the
// name as given exists; an output without one gets its command's extension.
TEST_F(Kezlib, NamesWithoutADotAreCompletedAsEveryProgramDoes) {
  // The output and both sources lack a dot: they stand for mine.kez, demo.kez and a.kez.
  ASSERT_EQ(run({"bank", "mine", "demo:Organ", "a:2"}), 0) << err;
  const Bytes mine = file("mine.kez");
  EXPECT_EQ(name_of(mine, 0), "Organ");
  EXPECT_EQ(name_of(mine, 1), "Beta");
  EXPECT_FALSE(exists("mine"));
  ASSERT_EQ(run({"syx", "out", "mine:1"}), 0) << err;
  EXPECT_EQ(file("out.syx").size(), message_bytes);
  test_support::write_file(dir + "/plain", bank_file(0x20, {"as named", "b", "c", "d", "e"}));
  ASSERT_EQ(run({"list", "plain", "demo"}), 0) << err;
  EXPECT_NE(out.find("plain: 5 voices, bank file\n1  as named"), std::string::npos) << out;
  EXPECT_NE(out.find("demo.kez: 5 voices"), std::string::npos) << out;
}

TEST_F(Kezlib, SyxWritesTheVoicesAsMessagesForBankOneOnward) {
  ASSERT_EQ(run({"syx", "out.syx", "a.kez:2", "demo.kez"}), 0) << err;
  const Bytes s = file("out.syx");
  ASSERT_EQ(s.size(), 6 * message_bytes);
  // Six voices are more than one bank holds, so the bank numbers run 0, 1, 2, 3, 4 and then start
  // again at 0.
  for (int i = 0; i < 6; ++i) expect_sendable(message_of(s, i), i % 5);
  Bytes beta = message_of(file("a.kez"), 1);
  beta[5] = 0;
  beta[70] = instrument::checksum(std::span(beta).subspan(4, 66));
  EXPECT_EQ(message_of(s, 0), beta);
  // Offset 6 with 64 bytes is data bytes 1 to 32: the voice without its header, bank number and
  // checksum, the parts that may change when it moves to another slot.
  EXPECT_EQ(part(message_of(s, 1), 6, 64), part(message_of(file("demo.kez"), 0), 6, 64));
}

TEST_F(Kezlib, ShowLaysTheVoiceOutAsTheFormDoes) {
  ASSERT_EQ(run({"show", "demo.kez:Brass"}), 0) << err;
  // rfind with position 0 can match only at the start, so this checks that the output begins with
  // the line.
  EXPECT_EQ(out.rfind("demo.kez:2  Brass  (bank file)\n", 0), 0u) << out;
  // The form's labels, and values where its fields are: Brass's carrier is
  // at full level, its feedback 6.
  EXPECT_NE(out.find("│ LEVEL        TotLevel  ScaleLow  ScaleHigh      RateScale AmpModEn  FeedBack │"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("│ Carrier      (14) 99   (16)  0   (18)  0        (20)  0   (22)  0   (23)  6  │"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find("│ Tremolo Level  (33)  0     Sustain Enable (35)  0"), std::string::npos) << out;
  // Its envelopes below, from full level down, with the key-off drawn.
  const std::size_t drawn = out.find("Envelopes at middle C");
  ASSERT_NE(drawn, std::string::npos) << out;
  EXPECT_NE(out.find("   0 dB |", drawn), std::string::npos) << out;
  EXPECT_NE(out.find("key off at", drawn), std::string::npos) << out;
}

TEST_F(Kezlib, AnOutputIsWrittenOnlyWhenAllIsWellAndOnlyWhereItIsNamed) {
  test_support::write_file(dir + "/notes.kez", Bytes{'h', 'i', '\n'});
  const Bytes two_messages = syx_stream(voice_message(0, 1), voice_message(1, 2));
  test_support::write_file(dir + "/messages.kez", two_messages);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  // Status 2 is for a command line that is wrong in itself, status 1 for one that fails on the
  // files or voices it names. Counts and limits are met at their edges: a whole bank plus one
  // voice is 6, and 4294967296 is one more than 32 bits can hold.
  const Case cases[] = {
      {{}, 2, "no command given"},
      {{"play", "a.kez"}, 2, "unknown command 'play'"},
      {{"list"}, 2, "list: no file named"},
      {{"bank", "out.kez"}, 2, "bank: give OUT.kez and the voices"},
      // A voice file in the output's place is not replaced.
      {{"bank", "a.kez:1", "demo.kez:2"}, 2, "the output 'a.kez:1' must be a .kez file"},
      {{"syx", "demo.kez", "a.kez:1"}, 2, "the output 'demo.kez' must be a .syx file"},
      {{"bank", "out.kez", "a.kez:6"}, 1, "a.kez: no voice 6: the file has 5 (1..5)"},
      {{"bank", "out.kez", "a.kez:0"}, 1, "a.kez: no voice 0"},
      {{"bank", "out.kez", "a.kez:Zeta"}, 1, "a.kez: no voice named \"Zeta\""},
      {{"bank", "out.kez", "a.kez", "demo.kez:1"}, 1, "a bank holds five voices; 6 were named"},
      {{"bank", "out.kez", "gone.kez:1"}, 1, "gone.kez: No such file or directory"},
      {{"bank", "notes.kez", "a.kez:1"}, 1, "notes.kez: "},
      {{"vary", "a.kez:1", "messages.kez"}, 1, "messages.kez: not a bank file but a .syx; it is left as it is"},
      {{"--seed", "x", "list", "a.kez"}, 2, "not a seed: 'x'"},
      {{"--seed", "+7", "list", "a.kez"}, 2, "not a seed: '+7'"},
      {{"--seed", "4294967296", "list", "a.kez"}, 2, "not a seed: '4294967296'"},
      {{"-a", "2", "list", "a.kez"}, 2, "not an amount: '2'"},
      {{"-a", "1e-1", "list", "a.kez"}, 2, "not an amount: '1e-1'"},
      {{"-a", ".", "list", "a.kez"}, 2, "not an amount: '.'"},
      {{"-x", "list"}, 2, "unknown option '-x'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_NE(err.find("kezlib: " + c.said), std::string::npos) << err;
    // Only a mistake in the command line points the user to the help.
    if (c.status == 2) {
      EXPECT_NE(err.find("kezlib --help"), std::string::npos);
    }
    // The cases share one directory, so no earlier case may have left this file either.
    EXPECT_FALSE(exists("out.kez"));
  }
  EXPECT_EQ(file("notes.kez"), (Bytes{'h', 'i', '\n'})) << "a .kez that is no bank is left alone";
  EXPECT_EQ(file("messages.kez"), two_messages);
  // A listing that cannot be written is said, not taken for done.
  for (const std::string args : {"--help", "list a.kez"}) {
    // Writes to /dev/full fail with `no space left`. The shell is there for the redirection alone:
    // exec replaces it with kezlib, so the status is kezlib's own, and standard error is still
    // captured.
    HostProcess p("/bin/sh", {"-c", std::string("exec ") + KEZLIB_PATH + " " + args + " >/dev/full"},
                  {"PATH=/usr/bin:/bin"}, dir);
    EXPECT_EQ(p.wait(60 * seconds), 1) << args;
    EXPECT_NE(p.err().find("kezlib: standard output could not be written: No space left on device"), std::string::npos)
        << p.err();
  }
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(out.rfind("Usage: kezlib [OPTION]... COMMAND ARGUMENT...\n", 0), 0u);
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out, std::string("kezlib ") + KEZ_VERSION + "\n");
}

TEST_F(Kezlib, AConvertedVoiceTakesTheHeaderOfTheBankItGoesInto) {
  test_support::write_file(dir + "/organ.sbi", sbi_file("Test Organ"));
  // The third header byte is 0x11 here and 0x01 in a.kez, which shows for each voice of the result
  // where its header came from.
  test_support::write_file(dir + "/out.kez", bank_file(0x30, {"1", "2", "3", "4", "5"}, {0x43, 0x76, 0x11}));
  ASSERT_EQ(run({"bank", "out.kez", "organ.sbi", "a.kez:2"}), 0) << err;
  const Bytes made = file("out.kez");
  EXPECT_EQ(part(made, 1, 3), (Bytes{0x43, 0x76, 0x11})) << "the bank's own, for a converted voice";
  EXPECT_EQ(part(made, 72 + 1, 3), (Bytes{0x43, 0x76, 0x01})) << "a voice message keeps its own";
  // Slot 2 was not named on the command line, so it is the old voice with its old header.
  EXPECT_EQ(part(made, 2 * 72 + 1, 3), (Bytes{0x43, 0x76, 0x11}));
  EXPECT_EQ(name_of(made, 0), "Test Organ");
  // Into a new bank, the demo bank's, which are the keyboard's.
  ASSERT_EQ(run({"syx", "organ.syx", "organ.sbi"}), 0) << err;
  EXPECT_EQ(part(file("organ.syx"), 1, 3), (Bytes{0x43, 0x76, 0x01}));
}

TEST_F(Kezlib, ListsTheHundredAndSeventyFiveVoicesOfFreedoomsWad) {
  ASSERT_TRUE(exists_at(KEZ_FREEDOOM_WAD)) << KEZ_FREEDOOM_WAD << " is missing: scripts/install-deps fetches it";
  ASSERT_EQ(run({"list", KEZ_FREEDOOM_WAD}), 0) << err;
  std::vector<std::string> lines;
  for (std::size_t at = 0, end; (end = out.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(out.substr(at, end - at));
  // One heading and 175 voices. With the heading at index 0, lines[n] is voice n.
  ASSERT_EQ(lines.size(), 176u) << out;
  EXPECT_EQ(lines[0], std::string(KEZ_FREEDOOM_WAD) + ": 175 voices, WAD");
  EXPECT_EQ(lines[1].rfind("  1  Acoustic Grand Piano ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[67].rfind(" 67  Tenor Sax ", 0), 0u) << lines[67];
  EXPECT_EQ(lines[175].rfind("175  Open Triangle ", 0), 0u) << lines[175];
  EXPECT_NE(lines[175].find("percussion"), std::string::npos) << "a drum is marked";
  EXPECT_EQ(lines[128].find("percussion"), std::string::npos) << "the 128th is still melodic: " << lines[128];
}

// A bank of voices from every kind of source: it loads in kez, the keyboard
// holds what it says, and kezplay plays each of its voices.
TEST_F(Kezlib, ABankFromAWadAnSbiASyxAndABankReachesTheKeyboardAndPlays) {
  ASSERT_TRUE(exists_at(KEZ_FREEDOOM_WAD)) << KEZ_FREEDOOM_WAD << " is missing: scripts/install-deps fetches it";
  test_support::write_file(dir + "/organ.sbi", sbi_file("Test Organ"));
  const Bytes demo = file("demo.kez");
  test_support::write_file(dir + "/voices.syx", syx_stream(message_of(demo, 1), message_of(demo, 3)));
  ASSERT_EQ(run({"bank", "five.kez", std::string(KEZ_FREEDOOM_WAD) + ":1", "organ.sbi", "voices.syx:2",
                 "demo.kez:Organ", std::string(KEZ_FREEDOOM_WAD) + ":tenor sax"}),
            0)
      << err;
  const Bytes made = file("five.kez");
  // The third is empty because a voice message in a .syx carries no name; names live in a bank
  // file's last message.
  const std::vector<std::string> names = {"Acoustic Grand Piano", "Test Organ", "", "Organ", "Tenor Sax"};
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(name_of(made, n), names[static_cast<std::size_t>(n)]);
    expect_sendable(message_of(made, n), n);
  }
  // The .syx's second voice message, Strings, as it was but for its bank.
  EXPECT_EQ(part(message_of(made, 2), 6, 64), part(message_of(demo, 3), 6, 64));

  ASSERT_EQ(run({"/t", "five"}, KEZ_PATH), 0) << err;
  // The keyboard's memory begins with the five voice messages laid out as in a bank file, so the
  // first 360 bytes compare directly. The names are not part of this comparison.
  EXPECT_EQ(part(file("memory.syx"), 0, voices_bytes), part(made, 0, voices_bytes));

  for (int n = 1; n <= 5; ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(run({"--wav", "v.wav", "-l", "0.5", "five.kez", std::to_string(n)}, KEZPLAY_PATH), 0) << err;
    const std::vector<float> s = test_support::wav_samples(dir + "/v.wav", 48000);
    // Half a second at 48000 samples a second is 24000. This must hold before the slice below is
    // taken, which reaches sample 21600.
    ASSERT_GT(s.size(), 24000u);
    // Measures from 0.05 s to 0.45 s, leaving out the note's first moments and its end.
    EXPECT_GT(sound_test::rms(std::span(s).subspan(2400, 19200)), 0.01) << "voice " << n << " is heard";
  }
}

// Data bytes 1..32 of a bank's voice n: the voice, whatever bank it is for.
Bytes sound_of(const Bytes& bank, int n) { return part(message_of(bank, n), 6, 64); }

TEST_F(Kezlib, VaryMakesFiveVoicesNearTheOneGivenTheSameForTheSameSeed) {
  ASSERT_EQ(run({"vary", "--seed", "7", "demo.kez:Brass", "one.kez"}), 0) << err;
  // The same voice by number instead of by name, and the seed in its other spelling after the
  // arguments: neither may change the result.
  ASSERT_EQ(run({"vary", "demo.kez:2", "two.kez", "--seed=7"}), 0) << err;
  ASSERT_EQ(run({"vary", "-s", "8", "demo.kez:2", "other.kez"}), 0) << err;
  const Bytes one = file("one.kez"), brass = message_of(file("demo.kez"), 1);
  EXPECT_EQ(one, file("two.kez"));
  EXPECT_NE(one, file("other.kez"));
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    expect_sendable(message_of(one, n), n);
    // Only the sound bytes are compared. Whole messages would differ by their bank number alone
    // and prove nothing.
    EXPECT_NE(sound_of(one, n), part(brass, 6, 64)) << "a variation differs from its source";
    EXPECT_EQ(name_of(one, n), "Brass ~" + std::to_string(n + 1));
  }
  // No seed given: the one taken is said, and makes the same five again.
  ASSERT_EQ(run({"vary", "demo.kez:2", "three.kez"}), 0) << err;
  const std::size_t at = out.find("seed ");
  ASSERT_NE(at, std::string::npos) << out;
  // Takes the text between `seed ` and the next space: five characters are skipped for the word
  // and its space, and the same five come off the length.
  const std::string seed = out.substr(at + 5, out.find(' ', at + 5) - at - 5);
  ASSERT_EQ(run({"vary", "--seed", seed, "demo.kez:2", "four.kez"}), 0) << err;
  EXPECT_EQ(file("three.kez"), file("four.kez"));
  // Nothing to move: five copies.
  ASSERT_EQ(run({"vary", "--amount", "0", "--seed", "7", "demo.kez:2", "same.kez"}), 0) << err;
  // The copies still carry bank numbers 0 to 4, so again only the sound bytes can be equal.
  for (int n = 0; n < 5; ++n) EXPECT_EQ(sound_of(file("same.kez"), n), part(brass, 6, 64)) << n;
}

TEST_F(Kezlib, BlendGoesFromTheFirstVoiceToTheSecondInFiveSteps) {
  ASSERT_EQ(run({"blend", "demo.kez:1", "a.kez:Delta", "steps.kez"}), 0) << err;
  const Bytes steps = file("steps.kez");
  // The ends must be exact, with no rounding from the blend. Delta is a.kez's fourth voice, hence
  // index 3 below.
  EXPECT_EQ(sound_of(steps, 0), sound_of(file("demo.kez"), 0));
  EXPECT_EQ(sound_of(steps, 4), sound_of(file("a.kez"), 3));
  for (int n = 1; n < 4; ++n) {
    EXPECT_NE(sound_of(steps, n), sound_of(steps, 0)) << n;
    EXPECT_NE(sound_of(steps, n), sound_of(steps, 4)) << n;
  }
  for (int n = 0; n < 5; ++n) expect_sendable(message_of(steps, n), n);
  EXPECT_EQ(name_of(steps, 0), "Electric Piano");
  // The middle step carries both names and its share of the second voice. The first name is cut to
  // ten characters here; the end steps keep their plain names.
  EXPECT_EQ(name_of(steps, 2), "Electric P>Delta 50%");
  EXPECT_EQ(name_of(steps, 4), "Delta");
  // Each end is one voice: a file of five is not one.
  EXPECT_EQ(run({"blend", "demo.kez", "a.kez:1", "x.kez"}), 1);
  EXPECT_NE(err.find("kezlib: demo.kez: holds 5 voices: name one as FILE:N"), std::string::npos) << err;
}

// What kezlib writes, kez sends as it is, and the keyboard keeps.
TEST_F(Kezlib, ABankItMakesLoadsInKezAndReachesTheKeyboard) {
  // The voices come from two banks and mostly change slots, so kez is given messages that kezlib
  // has renumbered, not an untouched copy.
  ASSERT_EQ(run({"bank", "mine.kez", "a.kez:5", "demo.kez:4", "a.kez:1", "a.kez:Beta", "demo.kez:2"}), 0) << err;
  const Bytes made = file("mine.kez");
  ASSERT_EQ(run({"/t", "mine"}, KEZ_PATH), 0) << err;
  const Bytes memory = file("memory.syx");
  ASSERT_EQ(memory.size(), instrument::dump_bytes);
  EXPECT_EQ(part(memory, 0, voices_bytes), part(made, 0, voices_bytes));
}

}  // namespace
