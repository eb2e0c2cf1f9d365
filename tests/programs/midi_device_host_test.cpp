// Finding the keyboard, as a user meets it: the built programs given an ALSA
// port name, a device that is not there, and one the user may not use.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/programs/host_process.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::HostProcess;

constexpr int seconds = 1000;

struct Program {
  const char* path;
  const char* name;
  std::vector<std::string> args;
};
const std::vector<Program> programs = {
    {KEZDUMP_PATH, "kezdump", {"backup.all"}},
    {KEZACC_PATH, "kezacc", {"song.chd"}},
    {KEZ_PATH, "kez", {"/t", "bank.kez"}},
};

class FindingTheKeyboard : public ::testing::Test {
 protected:
  void SetUp() override { dir = test_support::make_scratch_dir(); }
  void TearDown() override { test_support::remove_dir(dir); }
  // Runs the program with KEZ_MIDI set; gives its status, its error stream in `err`.
  int run(const Program& p, const std::string& midi, std::string& err) {
    HostProcess proc(p.path, p.args, {"KEZ_MIDI=" + midi, "XDG_STATE_HOME=" + dir + "/state"}, dir);
    int status = proc.wait(30 * seconds);
    EXPECT_EQ(proc.out(), "") << p.name << ": nothing starts";
    err = proc.err();
    return status;
  }
  std::string dir;
};

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n') + 1); }

// The advice under the first line: indented lines, each ended.
void expect_advice(const std::string& err, const std::string& says) {
  std::string advice = err.substr(first_line(err).size());
  ASSERT_FALSE(advice.empty()) << err;
  EXPECT_EQ(advice.back(), '\n');
  std::istringstream lines(advice);
  for (std::string line; std::getline(lines, line);) EXPECT_EQ(line.rfind("  ", 0), 0u) << line;
  EXPECT_NE(advice.find(says), std::string::npos) << err;
}

TEST_F(FindingTheKeyboard, AMissingDeviceIsSaidWithTheDevicesThisMachineHas) {
  for (const Program& p : programs) {
    for (const auto& [midi, named] : {std::pair<std::string, std::string>{dir + "/midiC7D0", dir + "/midiC7D0"},
                                      {"hw:99,0", "hw:99,0: /dev/snd/midiC99D0"},
                                      {"hw:99,0,0", "hw:99,0,0: /dev/snd/midiC99D0"}}) {
      SCOPED_TRACE(std::string(p.name) + " KEZ_MIDI=" + midi);
      std::string err;
      EXPECT_EQ(run(p, midi, err), 1);
      EXPECT_EQ(first_line(err), std::string(p.name) + ": KEZ_MIDI=" + named + ": No such file or directory\n");
      // Which devices there are is this machine's; the fake machines of the
      // platform tests show the listing itself.
      bool lists = err.find("The MIDI devices on this machine:") != std::string::npos;
      expect_advice(err, lists ? "Name one in KEZ_MIDI" : "A USB-MIDI cable shows up as one");
    }
  }
}

TEST_F(FindingTheKeyboard, AnAlsaNameOfAnotherFormIsRefusedWithTheFormsThatWork) {
  for (const char* midi : {"hw:1", "hw:1,0,2", "hw:CARD=Keystation,DEV=0"}) {
    SCOPED_TRACE(midi);
    std::string err;
    EXPECT_EQ(run(programs[0], midi, err), 1);
    EXPECT_EQ(err, std::string("kezdump: KEZ_MIDI=") + midi +
                       ": expected an ALSA port as amidi -l names it, hw:CARD,DEVICE or hw:CARD,DEVICE,0 in numbers "
                       "(hw:1,0), or the device's path, as /dev/snd/midiC1D0\n");
  }
}

TEST_F(FindingTheKeyboard, ADeviceTheUserMayNotUseSaysWhichGroupToJoin) {
  // A character device of mode 000 needs root to make; a FIFO of mode 000
  // is refused to its maker just the same.
  if (geteuid() == 0) GTEST_SKIP() << "running as root, which may open any file: permissions do not bite";
  const std::string fifo = dir + "/midi";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0), 0);
  ASSERT_EQ(chmod(fifo.c_str(), 0), 0);
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    std::string err;
    EXPECT_EQ(run(p, fifo, err), 1);
    EXPECT_EQ(first_line(err), std::string(p.name) + ": KEZ_MIDI=" + fifo + ": Permission denied\n");
    expect_advice(err, "sudo usermod -aG audio $USER");
  }
}

// A FIFO nobody reads would take the bytes into the program's own end: each
// program refuses it at start, with what to do.
TEST_F(FindingTheKeyboard, AFifoNobodyReadsIsRefused) {
  const std::string fifo = dir + "/midi";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const Program& p : programs) {
    SCOPED_TRACE(p.name);
    std::string err;
    EXPECT_EQ(run(p, fifo, err), 1);
    EXPECT_EQ(err, std::string(p.name) + ": KEZ_MIDI=" + fifo + ": no program reads the FIFO " + fifo +
                       ": start the one that does first\n");
  }
}

}  // namespace
