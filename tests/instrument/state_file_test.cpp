// The instrument's memory on disk: kept across runs, replaced whole, and a file
// it cannot use reported instead of taken or overwritten.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "instrument/virtual_instrument.h"
#include "state_dir.h"
#include "test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace instrument;
using namespace instrument_test;

class StateFile : public StateDir {};

TEST_F(StateFile, MemoryIsKeptAcrossRunsInANewDirectory) {
  const std::string path = (dir_ / "state" / "kez" / "instrument.syx").string();
  const Bytes voice = message(voice_section, 2, 0x44);
  const Bytes chords = message(chord_section, 0, 0x19);
  {
    VirtualInstrument inst(path);
    std::string error;
    ASSERT_TRUE(inst.load(error)) << error;
    EXPECT_EQ(inst.memory(), initial_memory());
    EXPECT_FALSE(fs::exists(path)) << "nothing to keep before a change";
    send(inst, voice);
    send(inst, chords);
    EXPECT_EQ(read(path), Bytes(inst.memory().begin(), inst.memory().end()));
    EXPECT_EQ(inst.last_error(), "");
  }
  VirtualInstrument again(path);
  std::string error;
  ASSERT_TRUE(again.load(error)) << error;
  EXPECT_EQ(slot_bytes(again.memory(), voice_section, 2), voice);
  EXPECT_EQ(slot_bytes(again.memory(), chord_section, 0), chords);
}

TEST_F(StateFile, AChangeReplacesTheFileInsteadOfRewritingIt) {
  const fs::path path = dir_ / "instrument.syx";
  VirtualInstrument inst(path.string());
  std::string error;
  ASSERT_TRUE(inst.load(error));
  send(inst, message(voice_section, 0, 0x01));
  const Bytes first = read(path);

  // A reader that has the old file open keeps seeing it whole.
  int old_fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(old_fd, 0);
  send(inst, message(voice_section, 1, 0x02));
  Bytes seen(first.size() + 1);
  ssize_t n = ::pread(old_fd, seen.data(), seen.size(), 0);
  ::close(old_fd);
  ASSERT_EQ(n, static_cast<ssize_t>(first.size()));
  seen.resize(static_cast<std::size_t>(n));
  EXPECT_EQ(seen, first);

  EXPECT_EQ(read(path), Bytes(inst.memory().begin(), inst.memory().end()));
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"instrument.syx", "instrument.syx.lock"}))
      << "no temporary file left behind";
}

TEST_F(StateFile, AFileOfAnotherSizeIsReportedAndLeftAlone) {
  for (std::size_t size : {std::size_t{0}, std::size_t{100}, dump_bytes - 1, dump_bytes + 1}) {
    SCOPED_TRACE(size);
    const fs::path path = dir_ / "instrument.syx";
    const Bytes content(size, 0x5A);
    write(path, content);
    VirtualInstrument inst(path.string());
    std::string error;
    EXPECT_FALSE(inst.load(error));
    EXPECT_NE(error.find(std::to_string(size) + " bytes"), std::string::npos) << error;
    EXPECT_EQ(inst.memory(), initial_memory());
    // It keeps working from memory, and the user's file is not overwritten.
    send(inst, message(voice_section, 3));
    EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 3), message(voice_section, 3));
    EXPECT_EQ(read(path), content);
    EXPECT_EQ(inst.last_error(), "") << "refused once at the start, the file is let go: no save is tried";
    // Nor is a memory image put there later taken or written over.
    const DumpImage initial = initial_memory();
    const Bytes image(initial.begin(), initial.end());
    write(path, image);
    send(inst, message(voice_section, 4));
    EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 3), message(voice_section, 3));
    EXPECT_EQ(read(path), image);
  }
}

// Exactly one full dump is a memory image: a shorter or a longer run of bytes
// is refused, and the memory is left as it was.
TEST(StateImage, OnlyExactlyOneFullDumpIsTakenAsTheMemory) {
  for (std::size_t size : {std::size_t{0}, dump_bytes - 1, dump_bytes, dump_bytes + 1, 2 * dump_bytes}) {
    SCOPED_TRACE(size);
    const Bytes bytes(size, 0x5A);
    DumpImage memory = initial_memory();
    std::string error;
    const StateRead read = parse_state(bytes, memory, error);
    if (size == dump_bytes) {
      EXPECT_EQ(read, StateRead::loaded);
      EXPECT_EQ(Bytes(memory.begin(), memory.end()), bytes);
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(read, StateRead::failed);
      EXPECT_EQ(memory, initial_memory());
      EXPECT_NE(error.find(std::to_string(size) + " bytes"), std::string::npos) << error;
    }
  }
}

TEST_F(StateFile, ADirectoryInItsPlaceIsReported) {
  const fs::path path = dir_ / "instrument.syx";
  fs::create_directory(path);
  VirtualInstrument inst(path.string());
  std::string error;
  EXPECT_FALSE(inst.load(error));
  EXPECT_NE(error, "");
}

TEST_F(StateFile, AFailedSaveIsReportedAndTheChangeKeptInMemory) {
  // The state file's directory would have to be where a plain file is.
  write(dir_ / "plain", Bytes{1, 2, 3});
  const std::string path = (dir_ / "plain" / "instrument.syx").string();
  VirtualInstrument inst(path);
  std::vector<std::string> reported;  // failed saves; a look at the memory also says the file cannot be read
  inst.on_error = [&](std::string_view e) {
    if (e.starts_with("cannot save")) reported.emplace_back(e);
  };
  const Bytes voice = message(voice_section, 4, 0x3C);
  send(inst, voice);
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_NE(reported[0].find(path), std::string::npos) << reported[0];
  EXPECT_EQ(inst.last_error(), reported[0]);
  EXPECT_EQ(slot_bytes(inst.memory(), voice_section, 4), voice);

  // The same message again is a second try, not a change that can be skipped.
  send(inst, voice);
  EXPECT_EQ(reported.size(), 2u);
}

TEST_F(StateFile, ASaveOverADirectoryLeavesNoTemporaryFile) {
  const fs::path path = dir_ / "instrument.syx";
  fs::create_directory(path);
  VirtualInstrument inst(path.string());
  send(inst, message(voice_section, 0, 0x09));
  EXPECT_NE(inst.last_error(), "");
  EXPECT_EQ(entries(dir_), (std::vector<std::string>{"instrument.syx", "instrument.syx.lock"}));
  EXPECT_TRUE(fs::is_directory(path));
}

}  // namespace
