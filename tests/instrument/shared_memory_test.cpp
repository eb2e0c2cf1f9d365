// One keyboard, one memory: every program using the same memory file sees what
// the others stored, and none writes back an older copy.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "instrument/state_file.h"
#include "instrument/state_lock.h"
#include "instrument/store_record.h"
#include "instrument/virtual_instrument.h"
#include "state_dir.h"
#include "test_util.h"
#include "util/unique_fd.h"

namespace {

namespace fs = std::filesystem;
using namespace instrument;
using namespace instrument_test;

class OneMemory : public StateDir {
 protected:
  std::string path() const { return (dir_ / "instrument.syx").string(); }
  Bytes file() const { return read(path()); }
  static Bytes bytes(const DumpImage& m) { return Bytes(m.begin(), m.end()); }
  static void put(DumpImage& m, const Section& s, std::size_t slot, const Bytes& msg) {
    std::copy(msg.begin(), msg.end(), m.begin() + static_cast<std::ptrdiff_t>(s.offset + slot * s.message_bytes));
  }
};

// Another program: `body` run in a child process, which ends with status 0
// when it gives true.
pid_t another_program(const std::function<bool()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body() ? 0 : 1);
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  return status;
}

// Another program that takes the lock of the memory at `memory_path` and, while
// it holds it, does `while_held`. Returns once the lock is held; -1 when the
// other program could not take it.
pid_t holding_the_lock(const std::string& memory_path,
                       const std::function<bool(StateFile&, std::string& why)>& while_held) {
  int locked[2];
  if (::pipe(locked) != 0) return -1;
  pid_t pid = another_program([&] {
    StateFile state(memory_path);
    StateLock lock;
    std::string why;
    if (!lock.take(state.lock_path(), state.target(), why) || ::write(locked[1], "L", 1) != 1) return false;
    return while_held(state, why);
  });
  ::close(locked[1]);  // a child that ends without the lock ends the read
  char c = 0;
  const bool held = ::read(locked[0], &c, 1) == 1;
  ::close(locked[0]);
  if (!held && pid > 0) wait_for(pid);
  return held ? pid : -1;
}

// Lets time pass for the instrument, as its program's machine does, until
// nothing of its waits for the lock (or `limit` has passed); gives the time then.
platform::Micros until_stored(VirtualInstrument& inst, platform::Micros at,
                              std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (inst.waiting() && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    at += 1000;
    inst.catch_up(at);
  }
  return at;
}

// A child that would wait for ever is ended however the test ends: a failed
// check must not leave it holding the test's output open.
struct EndedAtExit {
  pid_t pid;
  void end() {
    if (pid > 0 && ::kill(pid, SIGKILL) == 0) wait_for(pid);
    pid = -1;
  }
  ~EndedAtExit() { end(); }
};

TEST_F(OneMemory, EachProgramShowsSendsAndKeepsWhatTheOthersStored) {
  VirtualInstrument editor(path()), restore(path());
  std::string error;
  ASSERT_TRUE(editor.load(error)) << error;
  ASSERT_TRUE(restore.load(error)) << error;

  const Bytes chords = message(chord_section, 3, 0x31);
  const Bytes voice = message(voice_section, 0, 0x42);
  const platform::Micros sent = send(restore, chords);  // a chord bank sent by another program after the editor started
  EXPECT_EQ(slot_bytes(editor.memory(), chord_section, 3), chords) << "the editor's keyboard shows it";
  send(editor, voice);  // then the editor's next field edit
  DumpImage expected = initial_memory();
  put(expected, chord_section, 3, chords);
  put(expected, voice_section, 0, voice);
  EXPECT_EQ(file(), bytes(expected)) << "the edit did not undo the chord bank";

  // The other program's dump button sends the memory with the editor's voice in it.
  restore.press_dump_button();
  EXPECT_EQ(bytes_of(drain(restore, sent)), bytes(expected));
  EXPECT_EQ(editor.last_error() + restore.last_error(), "");
}

TEST_F(OneMemory, TwoProgramsStoringAtOnceKeepEverythingBothStored) {
  // Each sends its own sections, message after message, as a restore does.
  struct Stored {
    Section section;
    std::uint8_t slot;
    Bytes message;
  };
  std::vector<Stored> first, second;
  auto add = [](std::vector<Stored>& to, const Section& s, std::uint8_t fill) {
    for (std::uint8_t n = 0; n < s.slots; ++n) to.push_back({s, n, message(s, n, static_cast<std::uint8_t>(fill + n))});
  };
  add(first, voice_section, 0x10);
  add(first, melody_section, 0x30);
  add(second, chord_section, 0x40);
  add(second, drummer_section, 0x50);
  DumpImage expected = initial_memory();
  for (const auto* part : {&first, &second})
    for (const Stored& st : *part) put(expected, st.section, st.slot, st.message);

  // Several rounds, for the two to meet in every way.
  for (int round = 0; round < 10; ++round) {
    fs::remove(path());
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    auto storer = [&](const std::vector<Stored>& part) {
      return another_program([&] {
        VirtualInstrument inst(path());
        std::string error;
        char start = 0;
        if (!inst.load(error) || ::read(go[0], &start, 1) != 1) return false;
        for (const Stored& st : part) send(inst, st.message);
        return inst.finish(error, StateLock::default_patience_ms) && inst.last_error().empty();
      });
    };
    pid_t a = storer(first);
    pid_t b = storer(second);
    ::close(go[0]);
    EXPECT_EQ(::write(go[1], "go", 2), 2);  // both start together
    ::close(go[1]);
    EXPECT_EQ(wait_for(a), 0);
    EXPECT_EQ(wait_for(b), 0);
    ASSERT_EQ(file(), bytes(expected)) << "round " << round;
  }
}

TEST_F(OneMemory, AProgramWaitsForTheLockAndOneThatDiesHoldingItLetsGo) {
  VirtualInstrument inst(path());
  std::string error;
  ASSERT_TRUE(inst.load(error)) << error;
  const Bytes theirs = message(voice_section, 2, 0x60);
  const Bytes ours = message(voice_section, 1, 0x61);

  pid_t holder = holding_the_lock(path(), [&](StateFile& state, std::string& why) {
    ::usleep(300'000);  // the instrument is waiting meanwhile
    DumpImage changed = initial_memory();
    put(changed, voice_section, 2, theirs);
    if (!state.replace(changed, why)) return false;
    ::raise(SIGKILL);  // dies holding the lock
    return false;
  });
  ASSERT_GT(holder, 0);
  until_stored(inst, send(inst, ours));
  const int status = wait_for(holder);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  EXPECT_EQ(inst.last_error(), "");
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 2), theirs) << "read after the holder's save";
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 1), ours);
  EXPECT_EQ(file(), bytes(inst.memory()));
}

// A program that stores message after message may hold the lock longer than
// the wait's patience in all; each save it makes starts the wait again, so a
// program at its end does not give up on it.
TEST_F(OneMemory, AHolderThatKeepsSavingIsWaitedForLongerThanOneSave) {
  VirtualInstrument inst(path());
  std::string error;
  ASSERT_TRUE(inst.load(error)) << error;
  const Bytes theirs = message(voice_section, 2, 0x70);
  const Bytes ours = message(voice_section, 4, 0x71);
  pid_t holder = holding_the_lock(path(), [&](StateFile& state, std::string& why) {
    DumpImage changed = initial_memory();
    // Six seconds of saves a quarter of a second apart: longer in all than the
    // wait's patience for one, each far within it.
    for (int n = 0; n < 24; ++n) {
      ::usleep(250'000);
      put(changed, voice_section, 2, n + 1 < 24 ? message(voice_section, 2, static_cast<std::uint8_t>(n)) : theirs);
      if (!state.replace(changed, why)) return false;
    }
    return true;
  });
  ASSERT_GT(holder, 0);
  EndedAtExit ended{holder};
  send(inst, ours);
  EXPECT_TRUE(inst.finish(error, StateLock::default_patience_ms)) << error;
  EXPECT_EQ(inst.last_error(), "");
  EXPECT_EQ(wait_for(holder), 0);
  ended.pid = -1;
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 2), theirs) << "read after the holder's last save";
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 4), ours);
  EXPECT_EQ(file(), bytes(inst.memory()));
}

// A program stopped while it holds the lock never stops the others: a change
// is taken at once, shown, said to wait with the holder named, and stored as
// soon as the lock is free, with nothing more arriving.
TEST_F(OneMemory, AChangeThatFindsTheLockHeldWaitsWithoutStoppingTheProgram) {
  VirtualInstrument inst(path());
  std::string error;
  ASSERT_TRUE(inst.load(error)) << error;
  pid_t holder = holding_the_lock(path(), [](StateFile&, std::string&) {
    ::pause();  // a program stopped while it saves
    return false;
  });
  ASSERT_GT(holder, 0);
  EndedAtExit ended{holder};

  std::vector<std::string> waits;
  inst.on_wait = [&](std::string_view w) { waits.emplace_back(w); };
  const Bytes first = message(voice_section, 1, 0x11);
  const auto asked = std::chrono::steady_clock::now();
  platform::Micros at = send(inst, first);
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(100)) << "the store never waits";
  EXPECT_TRUE(inst.waiting());
  EXPECT_EQ(inst.last_error(), "") << "a wait is no failure";
  EXPECT_FALSE(fs::exists(path())) << "nothing written without the lock";
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 1), first) << "the change is shown";

  at = until_stored(inst, at, std::chrono::milliseconds(800));  // past the notice's delay
  ASSERT_EQ(waits.size(), 1u);
  EXPECT_NE(waits[0].find("process " + std::to_string(holder)), std::string::npos) << waits[0];

  ended.end();
  until_stored(inst, at);
  EXPECT_FALSE(inst.waiting());
  EXPECT_EQ(waits, (std::vector<std::string>{waits[0], ""})) << "the end of the wait is said";
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 1), first);
  EXPECT_EQ(file(), bytes(inst.memory()));
  EXPECT_EQ(inst.last_error(), "");
}

// A change that waited goes in as what it was when it arrived: a change of the
// slots it wrote, and only where nothing that arrived after it is stored.
TEST_F(OneMemory, AChangeThatWaitedNeverUndoesANewerStoreOfTheSameSlot) {
  VirtualInstrument editor(path()), restore(path());
  std::string error;
  ASSERT_TRUE(editor.load(error)) << error;
  ASSERT_TRUE(restore.load(error)) << error;
  pid_t holder = holding_the_lock(path(), [](StateFile&, std::string&) {
    ::pause();
    return false;
  });
  ASSERT_GT(holder, 0);
  EndedAtExit ended{holder};

  const Bytes edited1 = message(voice_section, 1, 0x11), edited2 = message(voice_section, 2, 0x12);
  platform::Micros at = send(editor, edited1);
  at = send(editor, edited2, at);
  ASSERT_TRUE(editor.waiting());
  ended.end();
  // The restore comes after the edits and stores voice 2 before the editor's next try.
  const Bytes restored2 = message(voice_section, 2, 0x22);
  send(restore, restored2);
  ASSERT_FALSE(restore.waiting());
  until_stored(editor, at);

  DumpImage expected = initial_memory();
  put(expected, voice_section, 1, edited1);
  put(expected, voice_section, 2, restored2);
  EXPECT_EQ(file(), bytes(expected)) << "the edit of voice 1 is stored, the restore of voice 2 kept";
  EXPECT_EQ(editor.memory(), expected);

  // What arrives after the restore is stored over it.
  const Bytes edited2again = message(voice_section, 2, 0x32);
  send(editor, edited2again);
  put(expected, voice_section, 2, edited2again);
  EXPECT_EQ(file(), bytes(expected));
  EXPECT_EQ(editor.last_error() + restore.last_error(), "");
}

// The holder's own store came before the change that waited for it, though
// it reached the file after: the change is stored over it.
TEST_F(OneMemory, AChangeThatWaitedGoesOverAnOlderStoreSavedMeanwhile) {
  VirtualInstrument inst(path());
  std::string error;
  ASSERT_TRUE(inst.load(error)) << error;
  const Bytes theirs = message(voice_section, 1, 0x60), ours = message(voice_section, 1, 0x61);
  const std::int64_t theirs_arrived = arrival_now();  // before ours is sent
  pid_t holder = holding_the_lock(path(), [&](StateFile& state, std::string& why) {
    ::usleep(300'000);  // ours arrives meanwhile
    DumpImage changed = initial_memory();
    put(changed, voice_section, 1, theirs);
    if (!state.replace(changed, why)) return false;
    ArrivalTimes times{};
    times[*slot_at(voice_section.offset + voice_section.message_bytes)] = theirs_arrived;
    platform::UniqueFd record{::open(state.lock_path().c_str(), O_RDWR | O_CLOEXEC)};
    write_arrivals(record.get(), times, state.seen());
    return true;
  });
  ASSERT_GT(holder, 0);
  EndedAtExit ended{holder};
  until_stored(inst, send(inst, ours));
  EXPECT_EQ(wait_for(holder), 0);
  ended.pid = -1;
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 1), ours);
  EXPECT_EQ(file(), bytes(inst.memory()));
}

// At a program's end, what waits is stored when the lock comes within its
// patience, which a save by the holder starts again; else it is said lost,
// slot by slot.
TEST_F(OneMemory, AtTheEndAChangeThatWaitsIsStoredOrSaidLost) {
  VirtualInstrument inst(path());
  std::string error;
  ASSERT_TRUE(inst.load(error)) << error;
  constexpr auto saved_after = std::chrono::milliseconds(500);
  constexpr auto stopped_for = std::chrono::seconds(15);  // then it lets go, which the waiter must not need
  pid_t holder = holding_the_lock(path(), [&](StateFile& state, std::string& why) {
    std::this_thread::sleep_for(saved_after);
    if (!state.replace(initial_memory(), why)) return false;
    std::this_thread::sleep_for(stopped_for);
    return true;
  });
  ASSERT_GT(holder, 0);
  EndedAtExit ended{holder};

  platform::Micros at = send(inst, message(voice_section, 1, 0x11));
  send(inst, message(chord_section, 4, 0x44), at);
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_FALSE(inst.finish(error, StateLock::default_patience_ms));
  const auto waited = std::chrono::steady_clock::now() - asked;
  EXPECT_NE(error.find("lost"), std::string::npos) << error;
  EXPECT_NE(error.find("voice 2, chord bank 5"), std::string::npos) << error;
  EXPECT_NE(error.find("process " + std::to_string(holder)), std::string::npos) << error;
  EXPECT_NE(error.find(path()), std::string::npos) << error;
  EXPECT_GE(waited, saved_after + std::chrono::milliseconds(4900)) << "the save started the wait again";
  EXPECT_LT(waited, stopped_for) << "given up on, not waited for until it let go";

  // A stop request ends the wait at once.
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_FALSE(inst.finish(error, StateLock::default_patience_ms, [] { return true; }));
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::milliseconds(500));
}

TEST_F(OneMemory, AMemoryFileRemovedMeanwhileIsAKeyboardStartedAfresh) {
  VirtualInstrument inst(path()), other(path());
  std::string error;
  ASSERT_TRUE(inst.load(error)) << error;
  ASSERT_TRUE(other.load(error)) << error;
  send(other, message(voice_section, 2, 0x52));
  ASSERT_EQ(slot_bytes(inst.memory(), voice_section, 2), message(voice_section, 2, 0x52));

  fs::remove(path());
  EXPECT_EQ(inst.memory(), initial_memory()) << "the removal is seen";
  const Bytes voice = message(voice_section, 0, 0x50);
  send(inst, voice);
  DumpImage expected = initial_memory();
  put(expected, voice_section, 0, voice);
  EXPECT_EQ(file(), bytes(expected));
  EXPECT_EQ(other.memory(), expected);
  EXPECT_EQ(inst.last_error() + other.last_error(), "");
}

TEST_F(OneMemory, ASaveKeepsTheFilesPermissionsAndRemovesAStrayTemporaryFile) {
  struct Case {
    const char* what;
    mode_t umask;
    int existing;  // the file's mode before the save; -1: there is none
    mode_t expected;
  };
  const Case cases[] = {
      {"a new file, umask 022", 022, -1, 0644},
      {"a new file, umask 027", 027, -1, 0640},
      {"a file only its group may read", 022, 0640, 0640},
      {"a file all may write", 022, 0666, 0666},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(path());
    if (c.existing >= 0) {
      write(path(), bytes(initial_memory()));
      ASSERT_EQ(::chmod(path().c_str(), static_cast<mode_t>(c.existing)), 0);
    }
    // What a save killed between writing and renaming leaves, and files of
    // the user's own beside it, one named much like it.
    write(path() + ".new-Ab12Cd", Bytes(100, 0x5A));
    write(path() + ".backup", Bytes(100, 0x5B));
    write(path() + ".new-version", Bytes(100, 0x5C));

    const mode_t saved_umask = ::umask(c.umask);
    VirtualInstrument inst(path());
    std::string error;
    EXPECT_TRUE(inst.load(error)) << error;
    send(inst, message(voice_section, 0, 0x22));
    ::umask(saved_umask);

    EXPECT_EQ(inst.last_error(), "");
    struct stat st {};
    ASSERT_EQ(::stat(path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.expected) << std::oct << (st.st_mode & 0777);
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"instrument.syx", "instrument.syx.backup", "instrument.syx.lock",
                                                       "instrument.syx.new-version"}));
    EXPECT_EQ(file(), bytes(inst.memory()));
    fs::remove(path() + ".backup");
    fs::remove(path() + ".new-version");
  }
}

// A run that changes nothing still clears what a killed save left beside the
// memory; a file of the user's named much like one stays.
TEST_F(OneMemory, ALookAtTheMemoryRemovesAKilledSavesTemporary) {
  write(path(), bytes(initial_memory()));
  write(path() + ".new-Ab12Cd", Bytes(100, 0x5A));
  write(path() + ".new-version", Bytes(100, 0x5C));
  VirtualInstrument inst(path());
  std::string error;
  ASSERT_TRUE(inst.load(error)) << error;
  EXPECT_EQ(entries(dir_),
            (std::vector<std::string>{"instrument.syx", "instrument.syx.lock", "instrument.syx.new-version"}));
}

TEST_F(OneMemory, AFileThatIsNoLongerAMemoryImageIsRefusedAndNeverWrittenOver) {
  VirtualInstrument inst(path());
  std::string error;
  ASSERT_TRUE(inst.load(error)) << error;
  const Bytes voice0 = message(voice_section, 0, 0x10);
  send(inst, voice0);
  std::vector<std::string> said;
  inst.on_error = [&](std::string_view e) { said.emplace_back(e); };

  const Bytes other(100, 0x41);  // something else saved under the name meanwhile
  write(path(), other);
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 0), voice0) << "not taken as memory";
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find(path()), std::string::npos) << said[0];
  EXPECT_NE(said[0].find("100 bytes"), std::string::npos) << said[0];
  inst.memory();
  EXPECT_EQ(said.size(), 1u) << "said once, not at every look";

  const Bytes voice1 = message(voice_section, 1, 0x11);
  const platform::Micros sent = send(inst, voice1);
  EXPECT_EQ(said.size(), 2u);
  EXPECT_EQ(file(), other);
  inst.press_dump_button();
  Bytes dumped = bytes_of(drain(inst, sent));
  ASSERT_EQ(dumped.size(), dump_bytes) << "the dump button still sends the last memory";
  EXPECT_EQ(Bytes(dumped.begin() + 72, dumped.begin() + 144), voice1);

  // A memory image in its place again: the change that waited is saved into it.
  DumpImage restored = initial_memory();
  const Bytes chords = message(chord_section, 4, 0x44);
  put(restored, chord_section, 4, chords);
  write(path(), bytes(restored));
  send(inst, message(drummer_section, 0, 0x12));
  put(restored, voice_section, 1, voice1);
  put(restored, drummer_section, 0, message(drummer_section, 0, 0x12));
  EXPECT_EQ(file(), bytes(restored));
  EXPECT_EQ(said.size(), 2u);
}

TEST_F(OneMemory, ALinkToTheMemoryFileStaysALink) {
  fs::create_directory(dir_ / "kept");
  const fs::path target = dir_ / "kept" / "memory.syx";
  write(target, bytes(initial_memory()));
  fs::create_symlink(fs::path("kept") / "memory.syx", path());
  VirtualInstrument inst(path());
  std::string error;
  ASSERT_TRUE(inst.load(error)) << error;
  const Bytes voice = message(voice_section, 4, 0x14);
  send(inst, voice);
  EXPECT_EQ(inst.last_error(), "");
  EXPECT_TRUE(fs::is_symlink(path()));
  DumpImage expected = initial_memory();
  put(expected, voice_section, 4, voice);
  EXPECT_EQ(read(target), bytes(expected));
  EXPECT_EQ(entries(dir_ / "kept"), (std::vector<std::string>{"memory.syx", "memory.syx.lock"}));
}

// A second name (a hard link) would be a second memory with a lock of its
// own: such a file is refused with the reason and never written.
TEST_F(OneMemory, AMemoryFileWithASecondNameIsRefused) {
  write(path(), bytes(initial_memory()));
  fs::create_hard_link(path(), dir_ / "other-name.syx");
  VirtualInstrument inst(path());
  std::string error;
  EXPECT_FALSE(inst.load(error));
  EXPECT_NE(error.find("2 names (hard links)"), std::string::npos) << error;
  send(inst, message(voice_section, 0, 0x22));
  EXPECT_EQ(file(), bytes(initial_memory()));
}

// Two users of one group share a memory: whoever saves it, it stays the
// group's with its mode, and the other may store into it next (the lock file
// too is another user's then).
TEST_F(OneMemory, AMemoryTheGroupSharesStaysTheGroups) {
  if (::geteuid() != 0) GTEST_SKIP() << "two ordinary users are made from root";
  constexpr uid_t first_user = 60001, second_user = 60002;
  constexpr gid_t shared_group = 60010;
  ASSERT_EQ(::chown(dir_.c_str(), 0, shared_group), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 02775), 0);
  write(path(), bytes(initial_memory()));
  ASSERT_EQ(::chown(path().c_str(), first_user, shared_group), 0);
  ASSERT_EQ(::chmod(path().c_str(), 0664), 0);
  auto store_as = [&](uid_t user, const Bytes& msg) {
    pid_t pid = another_program([&] {
      const gid_t groups[] = {shared_group};
      if (::setgroups(1, groups) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0) return false;
      ::umask(022);
      VirtualInstrument inst(path());
      std::string error;
      if (!inst.load(error)) return false;
      send(inst, msg);
      return inst.finish(error, StateLock::default_patience_ms) && inst.last_error().empty();
    });
    return wait_for(pid);
  };
  const Bytes theirs = message(voice_section, 1, 0x11), ours = message(voice_section, 2, 0x12);
  ASSERT_EQ(store_as(second_user, theirs), 0);
  struct stat st {};
  ASSERT_EQ(::stat(path().c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, shared_group);
  EXPECT_EQ(st.st_mode & 0777, 0664u);
  EXPECT_EQ(store_as(first_user, ours), 0) << "the owner may still store into it";
  DumpImage expected = initial_memory();
  put(expected, voice_section, 1, theirs);
  put(expected, voice_section, 2, ours);
  EXPECT_EQ(file(), bytes(expected));
}

}  // namespace
