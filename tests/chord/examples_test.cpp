// The chord files in examples/ are good files: each one passes the check and
// is sent as one message; the help text's example gives its worked bytes.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "chord/chord_bank.h"
#include "chord/kezacc_main.h"
#include "tests/support/test_pc.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::vector<fs::path> example_files() {
  std::vector<fs::path> files;
  for (const fs::directory_entry& e : fs::directory_iterator(KEZ_EXAMPLES_DIR))
    if (e.path().extension() == ".chd") files.push_back(e.path());
  return files;
}

TEST(Examples, EveryChordFileIsSentWhole) {
  std::vector<fs::path> files = example_files();
  ASSERT_GE(files.size(), 4u);
  for (const fs::path& f : files) {
    test_support::TestPc pc;
    fs::copy_file(f, pc.path(f.filename().string()));
    EXPECT_EQ(pc.run(kezacc_main, {f.stem().string()}), 0) << f.filename() << ": " << pc.err();
    EXPECT_EQ(pc.err(), "") << f.filename();
    EXPECT_EQ(pc.peer().received_bytes().size(), chord::message_bytes) << f.filename();
  }
}

TEST(Examples, TheHelpTextsExampleGivesTheWorkedMessage) {
  test_support::TestPc pc;
  fs::copy_file(fs::path(KEZ_EXAMPLES_DIR) / "newsong.chd", pc.path("newsong.chd"));
  ASSERT_EQ(pc.run(kezacc_main, {"newsong"}), 0) << pc.err();
  Bytes got = pc.peer().received_bytes();
  ASSERT_EQ(got.size(), chord::message_bytes);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 20), (Bytes{0xF0, 0x43, 0x76, 0x02, 0x00, 0x00, 0x03, 0x01, 0x00, 0x00,
                                                         0x00, 0x0D, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x08, 0x05, 0x00}));
  EXPECT_EQ(got[408], 0x4D);
  EXPECT_EQ(got[409], 0xF7);
}

TEST(Examples, TheWaltzHasThreeBeatsAMeasure) {
  test_support::TestPc pc;
  fs::copy_file(fs::path(KEZ_EXAMPLES_DIR) / "waltz.chd", pc.path("waltz.chd"));
  ASSERT_EQ(pc.run(kezacc_main, {"/b2", "waltz"}), 0) << pc.err();
  const chord::ChordBank& bank = chord::chord_bank[1];
  EXPECT_EQ(bank[0], 1);
  // 6-CM 6-CM: the second chord two measures after the first, on beat 0.
  EXPECT_EQ(bank[6], 0x08);
  EXPECT_EQ(bank[8], 0x10);
}

}  // namespace
