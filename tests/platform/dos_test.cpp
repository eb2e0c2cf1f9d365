// DOS names on the host's file system, and the run-time's error printer.

#include "platform/dos.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/platform/manual_pc.h"

namespace {

namespace fs = std::filesystem;

// Reads from the current position to the end. The int matters: in a char, a byte 0xFF could not be
// told from EOF.
std::string read_all(std::FILE* f) {
  std::string s;
  for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
  return s;
}

// Each test gets a fresh directory with mixed-case names. The two twins differ only in case, so
// the host's file system must be case-sensitive.
class DosNames : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kez-dos-XXXXXX").string();
    // mkdtemp writes the final name into the string itself, so dir can be set only afterwards.
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir = tmpl;
    fs::create_directory(dir / "Sub");
    write(dir / "Sub" / "File.TXT", "mixed");
    write(dir / "Sub" / "twin.dat", "lower");
    write(dir / "Sub" / "TWIN.DAT", "upper");
  }
  void TearDown() override { fs::remove_all(dir); }
  static void write(const fs::path& p, const char* text) { std::ofstream(p) << text; }
  // The contents of the file a DOS name opens, or "(none)".
  static std::string open_and_read(const std::string& name) {
    std::FILE* f = platform::dos_fopen(name.c_str(), "rb");
    // A text of its own, so that a missing file is not mistaken for an empty one.
    if (!f) return "(none)";
    std::string s = read_all(f);
    std::fclose(f);
    return s;
  }
  fs::path dir;
};

TEST_F(DosNames, MatchWithoutRegardToCaseAndWithEitherSlash) {
  const std::string base = dir.string();
  for (const char* name :
       {"\\SUB\\FILE.TXT", "/sub/file.txt", "\\Sub/File.TXT", "/SUB/file.txt", "//sub\\\\FILE.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(open_and_read(base + name), "mixed");
    // The resolved name has the spelling found on the disk, and doubled slashes shrink to one.
    EXPECT_EQ(platform::dos_resolve((base + name).c_str()), base + "/Sub/File.TXT");
  }
}

TEST_F(DosNames, AFullPathBelowTheWorkingDirectoryBecomesRelative) {
  const fs::path before = fs::current_path();
  // The system reports the working directory with symbolic links resolved, so the names tested
  // must start from the same form.
  const std::string base = fs::canonical(dir).string();
  fs::current_path(base);
  EXPECT_EQ(platform::dos_relative_name(base + "/Sub/File.TXT"), "Sub/File.TXT");
  // The name begins with the same characters as the working directory, but the match does not end
  // at a slash.
  EXPECT_EQ(platform::dos_relative_name(base + "x/File.TXT"), base + "x/File.TXT") << "a sibling is not below";
  EXPECT_EQ(platform::dos_relative_name("/etc/hosts"), "/etc/hosts");
  // Goes back before TearDown deletes the directory, which would otherwise still be the current
  // one.
  fs::current_path(before);
}

TEST_F(DosNames, RelativeNamesResolveFromTheWorkingDirectory) {
  const fs::path before = fs::current_path();
  fs::current_path(dir);
  EXPECT_EQ(open_and_read("SUB\\FILE.TXT"), "mixed");
  EXPECT_EQ(open_and_read(".\\sub\\..\\SUB\\file.txt"), "mixed");
  fs::current_path(before);
}

TEST_F(DosNames, ANameThatExistsAsWrittenIsTakenAsWritten) {
  // With both twins present, a search that ignored case could return either. The exact spelling
  // has to win.
  const std::string base = dir.string() + "/Sub/";
  EXPECT_EQ(open_and_read(base + "twin.dat"), "lower");
  EXPECT_EQ(open_and_read(base + "TWIN.DAT"), "upper");
}

TEST_F(DosNames, ANewFileGoesIntoTheDirectoryAsItIsSpelt) {
  // "SUB" is matched to the existing "Sub", while the last part, which matches nothing yet, keeps
  // the spelling given.
  std::FILE* f = platform::dos_fopen((dir.string() + "\\SUB\\NEW.KEZ").c_str(), "wb");
  ASSERT_TRUE(f);
  std::fputs("new", f);
  std::fclose(f);
  EXPECT_TRUE(fs::exists(dir / "Sub" / "NEW.KEZ"));
  EXPECT_FALSE(fs::exists(dir / "SUB"));
  EXPECT_EQ(open_and_read(dir.string() + "/sub/new.kez"), "new");
}

TEST_F(DosNames, ADirectoryIsNoFileToOpen) {
  // Cleared first, so that the value checked below must come from this call.
  errno = 0;
  EXPECT_EQ(platform::dos_fopen((dir.string() + "/sub").c_str(), "rb"), nullptr);
  // On Linux a plain fopen for reading accepts a directory and only the later read fails, so the
  // refusal has to be made on purpose.
  EXPECT_EQ(errno, EISDIR);
}

TEST_F(DosNames, AMissingFileFailsWithErrno) {
  errno = 0;
  EXPECT_EQ(platform::dos_fopen((dir.string() + "\\NODIR\\FILE.TXT").c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(platform::dos_fopen((dir.string() + "\\SUB\\NONE.TXT").c_str(), "rb"), nullptr);
}

// DOS's error 19 is not the host's error 19.
TEST(DosError, PerrorSpeaksFromTheDosTable) {
  platform_test::ManualPc pc;
  std::FILE* err = std::tmpfile();
  ASSERT_TRUE(err);
  // The message goes to the machine's error stream, here a temporary file that can be read back.
  pc.machine.err = err;
  platform::set_dos_errno(platform::dos_error::invalid_argument);
  platform::dos_perror("chords.chd");
  // Needed between writing and reading on the same stream, and it puts the position back at the
  // start.
  std::rewind(err);
  EXPECT_EQ(read_all(err), "chords.chd: Invalid argument\n");
  std::fclose(err);
  EXPECT_STREQ(platform::dos_strerror(2), "No such file or directory");
  // Numbers below and above the table must give a text, not an access outside it.
  EXPECT_STREQ(platform::dos_strerror(-1), "Unknown error");
  EXPECT_STREQ(platform::dos_strerror(1000), "Unknown error");
}

}  // namespace
