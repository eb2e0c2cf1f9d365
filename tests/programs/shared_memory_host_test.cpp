// The virtual keyboard is one device however many programs use its memory
// file: the built programs run at once, or one from the editor's DOS command,
// and everything each of them stored is kept.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "instrument/state_file.h"
#include "instrument/state_lock.h"
#include "instrument/virtual_instrument.h"
#include "tests/instrument/test_util.h"
#include "tests/programs/host_process.h"
#include "tests/support/test_pc.h"

namespace {

using instrument::Section;
using instrument_test::message;
using instrument_test::slot_bytes;
using test_support::HostProcess;
using Bytes = std::vector<std::uint8_t>;

constexpr int seconds = 1000;

Bytes bytes(const instrument::DumpImage& m) { return Bytes(m.begin(), m.end()); }

void put(instrument::DumpImage& m, const Section& s, std::size_t slot, const Bytes& msg) {
  std::copy(msg.begin(), msg.end(), m.begin() + static_cast<std::ptrdiff_t>(s.offset + slot * s.message_bytes));
}

// A backup unlike the keyboard's initial memory in every message.
instrument::DumpImage backup_image() {
  instrument::DumpImage m = instrument::initial_memory();
  std::uint8_t fill = 0x11;
  for (const Section& s : instrument::sections)
    for (std::size_t n = 0; n < s.slots; ++n) put(m, s, n, message(s, static_cast<std::uint8_t>(n), fill++));
  return m;
}

Bytes section_bytes(const instrument::DumpImage& m, const Section& s) {
  return Bytes(m.begin() + static_cast<std::ptrdiff_t>(s.offset), m.begin() + static_cast<std::ptrdiff_t>(s.end()));
}

// Another program holding the memory's lock without saving (stopped, stuck),
// for `held_ms` (or until the test ends).
class LockHolder {
 public:
  LockHolder(const std::string& memory_path, int held_ms) {
    int locked[2];
    if (::pipe(locked) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      instrument::StateFile state(memory_path);
      instrument::StateLock lock;
      std::string why;
      if (!lock.take(state.lock_path(), state.target(), why) || ::write(locked[1], "L", 1) != 1) ::_exit(1);
      if (held_ms < 0) ::pause();
      ::usleep(static_cast<useconds_t>(held_ms) * 1000);
      ::_exit(0);
    }
    ::close(locked[1]);
    char c = 0;
    held_ = ::read(locked[0], &c, 1) == 1;
    ::close(locked[0]);
  }
  ~LockHolder() {
    if (pid_ > 0 && ::kill(pid_, SIGKILL) == 0) ::waitpid(pid_, nullptr, 0);
  }
  bool held() const { return held_; }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

class SharedMemoryHost : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = test_support::make_scratch_dir();
    for (const char* example : {"demo.kez", "blues.chd"})
      test_support::write_file(dir + "/" + example,
                               test_support::read_file(std::string(KEZ_EXAMPLES_DIR) + "/" + example));
  }
  void TearDown() override { test_support::remove_dir(dir); }

  std::unique_ptr<HostProcess> start(const char* program, std::vector<std::string> args,
                                     const std::string& memory_name = "memory.syx") {
    // The DOS command finds the other programs where this one is.
    const std::string programs = std::filesystem::path(KEZ_PATH).parent_path().string();
    return std::make_unique<HostProcess>(
        program, args,
        std::vector<std::string>{"KEZ_MIDI=virtual:" + dir + "/" + memory_name, "COMSPEC=/bin/sh",
                                 "PATH=" + programs + ":/usr/bin:/bin", "XDG_STATE_HOME=" + dir + "/state"},
        dir);
  }
  // Runs a program to its end, with `keys` on its keyboard; gives the memory it left.
  Bytes run(const char* program, std::vector<std::string> args, const std::string& memory_name,
            const std::string& keys = "") {
    auto p = start(program, args, memory_name);
    for (char k : keys) p->press_key(k);
    EXPECT_EQ(p->wait(60 * seconds), 0) << p->err();
    return memory(memory_name);
  }
  Bytes memory(const std::string& name = "memory.syx") const { return test_support::read_file(dir + "/" + name); }
  static Bytes slot(const Bytes& memory, const Section& s, std::size_t n) {
    if (memory.size() != instrument::dump_bytes) return {};
    instrument::DumpImage m{};
    std::copy(memory.begin(), memory.end(), m.begin());
    return slot_bytes(m, s, n);
  }

  std::string dir;
};

TEST_F(SharedMemoryHost, WhatTheDosCommandStoredIsKeptByTheEditorsNextEdit) {
  // What a chord bank and a field edit store, each on a keyboard of its own.
  const Bytes bank2 = slot(run(KEZACC_PATH, {"/b2", "blues.chd"}, "chords-alone.syx"), instrument::chord_section, 1);
  const Bytes edited = slot(run(KEZ_PATH, {"demo"}, "edit-alone.syx", "057\r99y\r"), instrument::voice_section, 0);
  ASSERT_FALSE(bank2.empty());
  ASSERT_FALSE(edited.empty());

  const instrument::DumpImage backup = backup_image();
  test_support::write_file(dir + "/backup.all", bytes(backup));
  // The commands read no keys: all that is typed is the editor's.
  const std::string keys =
      "90!kezdump /t backup.all </dev/null\r"
      // The DOS prompt offers the last command again: backspaces take it away.
      "90" +
      std::string(67, '\b') +
      "!kezacc /b2 blues.chd </dev/null\r"
      "057\r"  // a field edit, which sends the voice
      "99y\r";
  auto kez = start(KEZ_PATH, {"demo"});
  for (char k : keys) kez->press_key(k);
  EXPECT_EQ(kez->wait(60 * seconds), 0) << kez->err();

  instrument::DumpImage expected = backup;
  put(expected, instrument::chord_section, 1, bank2);
  put(expected, instrument::voice_section, 0, edited);
  EXPECT_EQ(memory(), bytes(expected)) << "the restore, the chord bank and the edit are all kept";
}

TEST_F(SharedMemoryHost, TwoRestoresOfDifferentSectionsAtOnceKeepBoth) {
  const instrument::DumpImage backup = backup_image();
  test_support::write_file(dir + "/song.mld", section_bytes(backup, instrument::melody_section));
  test_support::write_file(dir + "/voices.vcd", section_bytes(backup, instrument::voice_section));
  // The song takes three seconds on the wire; the voices arrive meanwhile.
  auto song = start(KEZDUMP_PATH, {"/t", "song.mld"});
  auto voices = start(KEZDUMP_PATH, {"/t", "voices.vcd"});
  EXPECT_EQ(voices->wait(60 * seconds), 0) << voices->err();
  EXPECT_EQ(song->wait(60 * seconds), 0) << song->err();

  instrument::DumpImage expected = instrument::initial_memory();
  std::copy(backup.begin(), backup.begin() + static_cast<std::ptrdiff_t>(instrument::melody_section.end()),
            expected.begin());
  EXPECT_EQ(memory(), bytes(expected));
}

TEST_F(SharedMemoryHost, AMemoryThatCannotBeKeptIsSaidAndEndsInFailure) {
  const Bytes voices = section_bytes(backup_image(), instrument::voice_section);
  test_support::write_file(dir + "/voices.vcd", voices);
  // A bank file with other voices than the keyboard's first ones.
  Bytes bank = test_support::read_file(dir + "/demo.kez");
  std::copy(voices.begin(), voices.end(), bank.begin());
  test_support::write_file(dir + "/other.kez", bank);
  // A name the file system takes, but not with the lock's or the temporary
  // file's ending added: the memory is read (there is none) and cannot be saved.
  const std::string unsavable(252, 'm');
  const Bytes not_an_image(100, 0x41);
  struct Case {
    const char* program;
    std::vector<std::string> args;
    std::string memory_name;
    bool memory_is_no_image;
    std::string said;
  };
  const Case cases[] = {
      {KEZACC_PATH, {"/b1", "blues.chd"}, unsavable, false, "cannot save the instrument's memory in "},
      {KEZDUMP_PATH, {"/t", "voices.vcd"}, unsavable, false, "cannot save the instrument's memory in "},
      {KEZ_PATH, {"/t", "other"}, unsavable, false, "cannot save the instrument's memory in "},
      {KEZACC_PATH, {"/b1", "blues.chd"}, "memory.syx", true, "100 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " with " + c.said);
    const std::string path = dir + "/" + c.memory_name;
    if (c.memory_is_no_image) test_support::write_file(path, not_an_image);
    auto p = start(c.program, c.args, c.memory_name);
    EXPECT_EQ(p->wait(60 * seconds), 1);
    const std::string err = p->err();
    EXPECT_NE(err.find(c.said), std::string::npos) << err;
    EXPECT_NE(err.find(path), std::string::npos) << "names the file: " << err;
    if (c.memory_is_no_image) {
      EXPECT_EQ(test_support::read_file(path), not_an_image);
    }
  }
}

// A program stopped while it holds the memory's lock never freezes the
// editor: it says on its message row that the keyboard waits and for whom,
// SIGTERM ends it at once, and the edit that could not be stored is said lost.
TEST_F(SharedMemoryHost, TheEditorNeverWaitsForTheMemorysLock) {
  LockHolder holder(dir + "/memory.syx", -1);
  ASSERT_TRUE(holder.held());
  test_support::TerminalProgram kez(KEZ_PATH, {"demo"},
                                    {"KEZ_MIDI=virtual:" + dir + "/memory.syx", "XDG_STATE_HOME=" + dir + "/state",
                                     "TERM=xterm-256color", "LC_ALL=C.UTF-8"},
                                    dir);
  ASSERT_TRUE(kez.wait_for_output("Swap Backup", 30 * seconds)) << kez.output();
  kez.type("057\r");  // a field edit: the voice goes to the keyboard
  ASSERT_TRUE(kez.wait_for_output("Keyboard waits for its memory, held by ", 10 * seconds)) << kez.output();
  EXPECT_NE(kez.output().find("process " + std::to_string(holder.pid())), std::string::npos) << kez.output();

  const auto asked = std::chrono::steady_clock::now();
  ASSERT_TRUE(kez.signal(SIGTERM));
  EXPECT_EQ(kez.wait(30 * seconds), 128 + SIGTERM);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(2500))
      << "well before the lock's five seconds";
  EXPECT_NE(kez.output().find("lost, not stored: voice 1"), std::string::npos) << kez.output();
  EXPECT_EQ(kez.terminal_modes() & (ICANON | ECHO), static_cast<unsigned>(ICANON | ECHO));
}

// A restore whose stores waited longer than one save may take ends as sent,
// with success; one whose lock never comes says what was lost and fails.
TEST_F(SharedMemoryHost, ARestoreThatWaitedForTheLockEndsAsItsMemoryDoes) {
  const instrument::DumpImage backup = backup_image();
  Bytes sections = section_bytes(backup, instrument::voice_section);
  const Bytes melody = section_bytes(backup, instrument::melody_section);
  sections.insert(sections.end(), melody.begin(), melody.end());
  test_support::write_file(dir + "/sections.all", sections);
  {
    // Held past the five seconds the first store once waited for, yet let go
    // well before the restore has ended and waited for the last of them.
    LockHolder holder(dir + "/memory.syx", 6000);
    ASSERT_TRUE(holder.held());
    auto p = start(KEZDUMP_PATH, {"/t", "sections.all"});
    EXPECT_EQ(p->wait(60 * seconds), 0) << p->err();
    EXPECT_NE(p->err().find("waits for its memory"), std::string::npos) << p->err();
    EXPECT_EQ(p->err().find("cannot save"), std::string::npos) << p->err();
    instrument::DumpImage expected = instrument::initial_memory();
    std::copy(sections.begin(), sections.end(), expected.begin());
    EXPECT_EQ(memory(), bytes(expected));
  }
  std::filesystem::remove(dir + "/memory.syx");
  LockHolder holder(dir + "/memory.syx", -1);
  ASSERT_TRUE(holder.held());
  test_support::write_file(dir + "/voices.vcd", section_bytes(backup, instrument::voice_section));
  auto p = start(KEZDUMP_PATH, {"/t", "voices.vcd"});
  EXPECT_EQ(p->wait(60 * seconds), 1);
  EXPECT_NE(p->err().find("lost, not stored: voice 1, voice 2, voice 3, voice 4, voice 5"), std::string::npos)
      << p->err();
  EXPECT_FALSE(std::filesystem::exists(dir + "/memory.syx"));
}

// A disk that takes no more (here a file-size limit) fails every message of a
// restore the same way: said once, whole, and the run fails.
TEST_F(SharedMemoryHost, AMemoryThatCannotBeWrittenIsSaidOnce) {
  test_support::write_file(dir + "/backup.all", bytes(backup_image()));
  test_support::HostSetup limited;
  limited.file_size_limit = 1000;
  HostProcess p(KEZDUMP_PATH, {"/t", "backup.all"},
                {"KEZ_MIDI=virtual:" + dir + "/memory.syx", "XDG_STATE_HOME=" + dir + "/state"}, dir, limited);
  EXPECT_EQ(p.wait(60 * seconds), 1);
  const std::string err = p.err();
  const std::string line = "kezdump: virtual keyboard: cannot save the instrument's memory in " + dir +
                           "/memory.syx: cannot write: File too large\n";
  const std::size_t first = err.find(line);
  ASSERT_NE(first, std::string::npos) << err;
  EXPECT_EQ(err.find(line, first + 1), std::string::npos) << "said once: " << err;
}

}  // namespace
