// kezplay as a user runs it: the voice, note, length and velocity it renders
// to a WAV file or plays through KEZ_AUDIO, and what it says when it cannot.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "sound_measure.h"
#include "tests/programs/host_process.h"
#include "tests/programs/wav_samples.h"
#include "tests/support/test_pc.h"
#include "tests/support/voice_bytes.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using test_support::HostProcess;
using namespace sound_test;

constexpr int seconds = 1000;
// Samples per second expected in the WAV files; part() also uses it to turn seconds into sample
// indexes.
constexpr double rate = 48000;

// A bank file of five plain sines: bank n's carrier at multiple n, a quick
// release, the names "voice 1" to "voice 5" unless others are given.
Bytes bank_file(std::vector<std::string> names = {"voice 1", "voice 2", "voice 3", "voice 4", "voice 5"}) {
  std::array<Bytes, 5> messages;
  for (int b = 0; b < 5; ++b) {
    std::array<std::uint8_t, 33> data{};
    data[0] = static_cast<std::uint8_t>(b);
    data[1] = 0x01;                              // modulator multiple 1
    data[2] = static_cast<std::uint8_t>(b + 1);  // carrier multiple
    data[3] = 127;                               // modulator silent
    data[7] = 63;                                // modulator attack
    data[8] = 63;                                // carrier attack
    data[14] = 0x0F;                             // carrier release 15
    messages[static_cast<std::size_t>(b)] = test_support::voice_message_of(data);
  }
  return test_support::bank_file_of(messages, names);
}

class Kezplay : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::make_scratch_dir();
    test_support::write_file(dir + "/bank.kez", bank_file());
  }
  void TearDown() override { test_support::remove_dir(dir); }
  // Runs kezplay to its end; gives its exit status.
  int run(std::vector<std::string> args, std::vector<std::string> env = {"KEZ_AUDIO=none"},
          const test_support::HostSetup& setup = {}) {
    HostProcess p(KEZPLAY_PATH, args, env, dir, setup);
    const int status = p.wait(60 * seconds);
    out = p.out();
    err = p.err();
    return status;
  }
  std::vector<float> render(std::vector<std::string> args) {
    args.insert(args.begin(), {"--wav", "out.wav"});
    EXPECT_EQ(run(args), 0) << err;
    return test_support::wav_samples(dir + "/out.wav", rate);
  }
  std::string dir, out, err;
};

// Equal temperament around key 69 at 440 Hz: key 57 gives 220 Hz, key 60 about 261.6 Hz.
double hz_of(int key) { return 440.0 * std::exp2((key - 69) / 12.0); }
std::span<const float> part(const std::vector<float>& s, double from, double to) {
  // The result is a view into `s`, which must outlive it, and subspan does not check the range.
  // From 0.05 to 0.25 s is 9600 samples starting at index 2400.
  return std::span(s).subspan(static_cast<std::size_t>(from * rate), static_cast<std::size_t>((to - from) * rate));
}

TEST_F(Kezplay, RendersTheChosenBankAndNoteForTheLengthAsked) {
  struct Case {
    std::vector<std::string> args;
    double hz;
    double hold;
  };
  const Case cases[] = {
      {{"bank.kez"}, hz_of(60), 1.0},
      {{"bank.kez", "3", "A4"}, 3 * 440.0, 1.0},
      {{"bank.kez", "2", "57"}, 2 * 220.0, 1.0},
      {{"--note=Bb2", "bank.kez"}, hz_of(46), 1.0},
      {{"bank.kez", "5", "C#3", "-l", "0.5"}, 5 * hz_of(49), 0.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    const auto s = render(c.args);
    ASSERT_GT(s.size(), static_cast<std::size_t>(c.hold * rate));
    EXPECT_NEAR(cents(peak_hz(part(s, 0.05, c.hold - 0.05), rate, 50, 3000), c.hz), 0, 1);
    // Held for the length, then let go (release 15 is over in a few milliseconds).
    EXPECT_GT(rms(part(s, c.hold - 0.05, c.hold - 0.01)), 0.05);
    EXPECT_LT(rms(part(s, c.hold + 0.03, c.hold + 0.2)), 1e-3);
  }
  EXPECT_EQ(out, "voice 5: voice 5\n");
}

TEST_F(Kezplay, AllPlaysTheFiveVoicesOneAfterTheOther) {
  const auto s = render({"--all", "-l", "0.4", "bank.kez", "-n", "A3"});
  EXPECT_EQ(out, "voice 1: voice 1\nvoice 2: voice 2\nvoice 3: voice 3\nvoice 4: voice 4\nvoice 5: voice 5\n");
  // Each voice: 0.4 s held, its short release, 0.3 s of silence.
  std::vector<std::size_t> starts;
  for (std::size_t i = 1; i < s.size(); ++i)
    if (s[i] != 0 && (starts.empty() || i - starts.back() > static_cast<std::size_t>(0.6 * rate)) && s[i - 1] == 0)
      starts.push_back(i);
  ASSERT_EQ(starts.size(), 5u);
  for (int b = 0; b < 5; ++b) {
    SCOPED_TRACE(b + 1);
    const double at = static_cast<double>(starts[static_cast<std::size_t>(b)]) / rate;
    EXPECT_NEAR(cents(peak_hz(part(s, at + 0.05, at + 0.35), rate, 100, 1200), 220.0 * (b + 1)), 0, 1);
  }
}

// Any file the librarian reads: an instrument of freedoom's WAD by its name.
TEST_F(Kezplay, PlaysAConvertedInstrumentChosenByItsName) {
  const auto s = render({"-l", "0.5", KEZ_FREEDOOM_WAD, "tenor sax", "A3"});
  EXPECT_EQ(out, "voice 67: Tenor Sax\n");
  ASSERT_GT(s.size(), static_cast<std::size_t>(0.5 * rate));
  EXPECT_GT(rms(part(s, 0.2, 0.45)), 0.01);
}

TEST_F(Kezplay, VelocitySetsTheLevel) {
  // The temporary vector lives until the end of the full expression, so the view that rms() reads
  // is still valid.
  const double loud = rms(part(render({"bank.kez"}), 0.1, 0.9));
  const double soft = rms(part(render({"-v", "32", "bank.kez"}), 0.1, 0.9));
  // Amplitude is expected to follow the square of velocity, hence 40 rather than 20. With a
  // default velocity of 100, the step down to 32 is about 19.8 dB, a ratio near 9.8.
  EXPECT_NEAR(20 * std::log10(loud / soft), 40 * std::log10(100.0 / 32), 0.2);
}

TEST_F(Kezplay, PlaysThroughKezAudio) {
  EXPECT_EQ(run({"-l", "0.3", "bank.kez", "4"}, {"KEZ_AUDIO=wav:played.wav"}), 0) << err;
  const auto s = test_support::wav_samples(dir + "/played.wav", rate);
  ASSERT_GT(s.size(), static_cast<std::size_t>(0.3 * rate));
  EXPECT_NEAR(cents(peak_hz(part(s, 0.05, 0.25), rate, 100, 3000), 4 * hz_of(60)), 0, 1);

  // Having no audio output is not a failure: the status is 0, and the error stream says that
  // nothing was heard.
  EXPECT_EQ(run({"bank.kez"}, {"KEZ_AUDIO=none"}), 0);
  EXPECT_NE(err.find("nothing played"), std::string::npos) << err;
}

TEST_F(Kezplay, SaysWhatIsWrongAndWhatToDo) {
  std::ofstream(dir + "/notes.txt") << "not a bank\n";
  // Neither is waited on: a FIFO's open would wait for a writer, /dev/zero never ends.
  ASSERT_EQ(::mkfifo((dir + "/fifo.kez").c_str(), 0644), 0);
  ASSERT_EQ(::symlink("/dev/zero", (dir + "/zero.kez").c_str()), 0);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string said;
  };
  const Case cases[] = {
      {{}, 2, "no file named"},
      {{"bank.kez", "6"}, 1, "bank.kez: no voice 6: the file has 5 (1..5)"},
      {{"bank.kez", "Oboe"}, 1, "bank.kez: no voice named \"Oboe\""},
      {{"bank.kez", "1", "H4"}, 2, "not a note: 'H4'"},
      {{"-l", "0", "bank.kez"}, 2, "not a length: '0'"},
      {{"-v", "128", "bank.kez"}, 2, "not a velocity: '128'"},
      {{"--all", "bank.kez", "2"}, 2, "--all plays every voice"},
      {{"-x", "bank.kez"}, 2, "unknown option '-x'"},
      {{"--wav=", "bank.kez"}, 2, "no file named for --wav"},
      {{"-w", "", "bank.kez"}, 2, "no file named for --wav"},
      {{"bank.kez", "-l"}, 2, "option '-l' needs a value"},
      {{"gone.kez"}, 1, "gone.kez: No such file or directory"},
      {{"notes.txt"}, 1, "notes.txt: no voices found"},
      {{"."}, 1, ".: cannot be read: Is a directory"},
      {{"fifo.kez"}, 1, "fifo.kez is a FIFO, not a file"},
      {{"zero.kez"}, 1, "zero.kez is a character device, not a file"},
      {{"--wav", "no/such/dir/out.wav", "bank.kez"}, 1, "no/such/dir/out.wav: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_NE(err.find("kezplay: " + c.said), std::string::npos) << err;
    if (c.status == 2) {
      EXPECT_NE(err.find("kezplay --help"), std::string::npos);
    }
  }
  // A VOICE that is not all digits is a name.
  for (const std::string voice : {"2x", " 2", "+2"}) {
    EXPECT_EQ(run({"bank.kez", voice}), 1);
    EXPECT_NE(err.find("kezplay: bank.kez: no voice named \"" + voice + "\""), std::string::npos) << err;
  }
  // Numbers are decimal digits alone, whole, and in range.
  const std::vector<std::string> not_numbers[] = {
      {"-v", "50abc", "bank.kez"}, {"-v", "+50", "bank.kez"}, {"-v", "0x10", "bank.kez"}, {"-n", "0x10", "bank.kez"},
      {"-n", " 60", "bank.kez"},   {"-n", "+60", "bank.kez"}, {"-n", "C+4", "bank.kez"},  {"-n", "Cb-1", "bank.kez"},
      {"-n", "C 4", "bank.kez"},   {"-n", "G#9", "bank.kez"}, {"-n", "C--1", "bank.kez"}, {"-l", " 1", "bank.kez"},
      {"-l", "+1", "bank.kez"},    {"-l", "1e0", "bank.kez"}, {"-l", "0x1", "bank.kez"},  {"-l", "1.2.3", "bank.kez"},
      {"-l", "inf", "bank.kez"},
  };
  for (const std::vector<std::string>& args : not_numbers) {
    SCOPED_TRACE(args[0] + " [" + args[1] + "]");
    EXPECT_EQ(run(args), 2);
    EXPECT_NE(err.find("kezplay: not a "), std::string::npos) << err;
  }
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_EQ(out.rfind("Usage: kezplay [OPTION]... FILE [VOICE [NOTE]]\n", 0), 0u);
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(out, std::string("kezplay ") + KEZ_VERSION + "\n");
}

TEST_F(Kezplay, TheEdgesOfEachRangeAreTaken) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-n", "C-1", "-l", ".25", "bank.kez", "5"},
           {"-n", "G9", "-l", "0.01", "-v", "1", "bank.kez", "1"},
           {"-v", "127", "-l", "2", "bank.kez", "1", "0"},
           {"bank.kez", "1", "127"},
       }) {
    SCOPED_TRACE(args[1]);
    std::vector<std::string> with_wav{"--wav", "out.wav"};
    with_wav.insert(with_wav.end(), args.begin(), args.end());
    EXPECT_EQ(run(with_wav), 0) << err;
  }
}

// Five voice messages and no name block are a bank without names; a slot of 26
// bytes with no zero byte gives its 25 characters, as a name holds, and no
// more of the block.
TEST_F(Kezplay, ReadsFiveVoicesAloneAndNamesOfEveryLength) {
  Bytes voices_only = bank_file();
  voices_only.resize(5 * 72);
  test_support::write_file(dir + "/voices.kez", voices_only);
  EXPECT_EQ(run({"--wav", "out.wav", "voices.kez", "2"}), 0) << err;
  EXPECT_EQ(out, "voice 2\n");

  test_support::write_file(dir + "/long.kez", bank_file({"ABCDEFGHIJKLMNOPQRSTUVWXYZ", "Next", "", "x", "y"}));
  EXPECT_EQ(run({"--all", "-l", "0.01", "--wav", "out.wav", "long.kez"}), 0) << err;
  EXPECT_EQ(out, "voice 1: ABCDEFGHIJKLMNOPQRSTUVWXY\nvoice 2: Next\nvoice 3\nvoice 4: x\nvoice 5: y\n");
}

// A name without a dot is the bank file of that name with ".kez" unless a file
// of the name as given exists.
TEST_F(Kezplay, ANameWithoutADotGetsKezWhenItDoesNotExist) {
  EXPECT_EQ(run({"--wav", "out.wav", "bank", "3"}), 0) << err;
  EXPECT_EQ(out, "voice 3: voice 3\n");
  test_support::write_file(dir + "/plain", bank_file({"as named", "b", "c", "d", "e"}));
  test_support::write_file(dir + "/plain.kez", bank_file());
  EXPECT_EQ(run({"--wav", "out.wav", "plain"}), 0) << err;
  EXPECT_EQ(out, "voice 1: as named\n");
  EXPECT_EQ(run({"gone"}), 1);
  EXPECT_NE(err.find("kezplay: gone.kez: No such file or directory"), std::string::npos) << err;
}

// The WAV file is written whole: a write that fails (a file-size limit, a full
// device) is said with status 1, and a WAV file there before is kept as it was.
TEST_F(Kezplay, AWavFileThatCannotBeWrittenIsSaidAndTheOldOneKept) {
  const Bytes old{'o', 'l', 'd', ' ', 'w', 'a', 'v'};
  test_support::write_file(dir + "/good.wav", old);
  test_support::HostSetup limited;
  limited.file_size_limit = 4096;
  EXPECT_EQ(run({"--wav", "good.wav", "bank.kez"}, {"KEZ_AUDIO=none"}, limited), 1);
  EXPECT_NE(
      err.find("kezplay: good.wav: cannot write the WAV file: File too large; the file there before is kept as it was"),
      std::string::npos)
      << err;
  EXPECT_EQ(test_support::read_file(dir + "/good.wav"), old);
  for (const auto& e : std::filesystem::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().rfind("good.wav.", 0), std::string::npos)
        << "a temporary left: " << e.path();

  EXPECT_EQ(run({"--wav", "/dev/full", "bank.kez"}), 1);
  EXPECT_NE(err.find("kezplay: /dev/full: cannot write the WAV file: No space left on device"), std::string::npos)
      << err;
}

// Output that cannot be written ends with status 1 and says so: a full device,
// a pipe whose reader has gone (SIGPIPE is ignored, not the end).
TEST_F(Kezplay, OutputThatCannotBeWrittenIsSaid) {
  const std::string kezplay = KEZPLAY_PATH;
  // The FIFO's one reader opens it and goes before kezplay writes into it.
  const std::string closed_pipe = "mkfifo p && { (exec 3<p) & exec 4>p; wait; } && exec ";
  struct Case {
    std::string shell;
    std::string said;
  };
  const Case cases[] = {
      {"exec " + kezplay + " --help >/dev/full", "No space left on device"},
      {"exec " + kezplay + " --version >/dev/full", "No space left on device"},
      {closed_pipe + kezplay + " --help >&4", "Broken pipe"},
      {closed_pipe + kezplay + " bank.kez >&4", "Broken pipe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.shell);
    std::filesystem::remove(dir + "/p");
    HostProcess p("/bin/sh", {"-c", c.shell}, {"KEZ_AUDIO=none", "PATH=/usr/bin:/bin"}, dir);
    EXPECT_EQ(p.wait(60 * seconds), 1);
    EXPECT_NE(p.err().find("kezplay: standard output could not be written: " + c.said), std::string::npos) << p.err();
  }
}

// With the WAV file on the standard output, the lines naming the voices go to
// the error stream and the output is the WAV file alone.
TEST_F(Kezplay, AWavOnTheStandardOutputHasItToItself) {
  EXPECT_EQ(run({"--wav", "/dev/stdout", "-l", "0.2", "bank.kez", "2"}), 0) << err;
  EXPECT_NE(err.find("voice 2: voice 2\n"), std::string::npos) << err;
  test_support::write_file(dir + "/from_stdout.wav", Bytes(out.begin(), out.end()));
  const auto s = test_support::wav_samples(dir + "/from_stdout.wav", rate);
  ASSERT_GT(s.size(), static_cast<std::size_t>(0.2 * rate));
  EXPECT_NEAR(cents(peak_hz(part(s, 0.05, 0.15), rate, 100, 3000), 2 * hz_of(60)), 0, 1);
}

}  // namespace
