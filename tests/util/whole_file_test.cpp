// Files written whole or not at all: what a save leaves on the disk when it
// works, and when the disk or a limit stops it halfway.

#include "util/whole_file.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/dos.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

class WholeFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (fs::temp_directory_path() / "kez-whole-XXXXXX").string();
    ASSERT_TRUE(mkdtemp(tmpl.data()));
    dir = tmpl;
    saved_umask = umask(022);
  }
  void TearDown() override {
    umask(saved_umask);
    fs::remove_all(dir);
  }
  static Bytes read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  static void put(const fs::path& p, const Bytes& b) {
    std::ofstream(p, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  }
  static unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
  }
  // The names in the directory: a temporary left behind shows here.
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
    std::sort(n.begin(), n.end());
    return n;
  }
  platform::WholeWrite write(const fs::path& p, const Bytes& a, const Bytes& b = {},
                             unsigned mode = platform::user_file_mode) {
    std::span<const std::uint8_t> parts[] = {a, b};
    return platform::write_whole_file(p.string(), parts, mode);
  }
  fs::path dir;
  mode_t saved_umask = 0;
};

TEST_F(WholeFile, ANewFileHoldsThePartsInOrderWithItsModeLessTheUmask) {
  struct Case {
    unsigned mode;
    mode_t mask;
    unsigned expected;
  };
  for (Case c : {Case{platform::user_file_mode, 022, 0644}, Case{platform::user_file_mode, 002, 0664},
                 Case{platform::state_file_mode, 022, 0644}, Case{platform::state_file_mode, 077, 0600}}) {
    umask(c.mask);
    const fs::path p = dir / "new.kez";
    fs::remove(p);
    ASSERT_TRUE(write(p, {1, 2, 3}, {4, 5}, c.mode));
    EXPECT_EQ(read(p), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(mode_of(p), c.expected) << std::oct << c.mode << " less " << c.mask;
  }
  EXPECT_EQ(names(), std::vector<std::string>{"new.kez"});
}

TEST_F(WholeFile, AnExistingFileKeepsItsPermissions) {
  const fs::path p = dir / "bank.kez";
  put(p, Bytes(100, 7));
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(write(p, {9, 9}));
  EXPECT_EQ(read(p), (Bytes{9, 9}));
  EXPECT_EQ(mode_of(p), 0640u);
}

// The tests may run as root, who may write any file: the save is then made by
// a child that has become an ordinary user.
constexpr uid_t ordinary_user = 65534;  // "nobody" on most systems
constexpr gid_t ordinary_group = 65534;

// A file the user may read but not write, in a folder the user may write: a
// rename would replace it, so the save is refused, as opening it would be.
TEST_F(WholeFile, AFileTheUserMayNotWriteIsNotReplacedThoughItsFolderIsWritable) {
  const fs::path p = dir / "kept.kez";
  const Bytes old(100, 7);
  put(p, old);
  ASSERT_EQ(chmod(p.c_str(), 0444), 0);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(chown(dir.c_str(), ordinary_user, ordinary_group), 0);
    ASSERT_EQ(chown(p.c_str(), ordinary_user, ordinary_group), 0);
  }
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (root && (setgid(ordinary_group) != 0 || setuid(ordinary_user) != 0)) _exit(2);
    if (access(dir.c_str(), W_OK | X_OK) != 0) _exit(3);  // else the refusal would prove nothing
    platform::WholeWrite w = write(p, {9, 9});
    _exit(w.error == EACCES && w.not_created ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
      << "the save is refused with EACCES (2: no ordinary user, 3: the folder is out of its reach): status " << status;
  EXPECT_EQ(read(p), old);
  EXPECT_EQ(mode_of(p), 0444u);
  EXPECT_EQ(names(), std::vector<std::string>{"kept.kez"});
}

// Root saving another user's file leaves it that user's, as a write in place would.
TEST_F(WholeFile, RootSavingAnotherUsersFileLeavesItTheirs) {
  if (geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  const fs::path p = dir / "theirs.kez";
  put(p, Bytes(100, 7));
  ASSERT_EQ(chown(p.c_str(), ordinary_user, ordinary_group), 0);
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  ASSERT_TRUE(write(p, {9, 9}));
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ordinary_user);
  EXPECT_EQ(st.st_gid, ordinary_group);
  EXPECT_EQ(mode_of(p), 0640u);
  EXPECT_EQ(read(p), (Bytes{9, 9}));
}

TEST_F(WholeFile, ASymbolicLinkStaysAndTheFileItPointsToIsReplaced) {
  fs::create_directory(dir / "keep");
  put(dir / "keep" / "real.all", {1});
  ASSERT_EQ(chmod((dir / "keep" / "real.all").c_str(), 0600), 0);
  fs::create_symlink("keep/real.all", dir / "hop");   // relative, from the link's own directory
  fs::create_symlink(dir / "hop", dir / "link.all");  // a chain
  ASSERT_TRUE(write(dir / "link.all", {5, 6}));
  EXPECT_TRUE(fs::is_symlink(dir / "link.all"));
  EXPECT_TRUE(fs::is_symlink(dir / "hop"));
  EXPECT_EQ(read(dir / "keep" / "real.all"), (Bytes{5, 6}));
  EXPECT_EQ(mode_of(dir / "keep" / "real.all"), 0600u);

  fs::create_symlink("made.all", dir / "dangling");  // points at nothing yet: that file is made
  ASSERT_TRUE(write(dir / "dangling", {8}));
  EXPECT_EQ(read(dir / "made.all"), (Bytes{8}));
  EXPECT_EQ(names(), (std::vector<std::string>{"dangling", "hop", "keep", "link.all", "made.all"}));
}

TEST_F(WholeFile, ANameThatCannotBeCreatedSaysWhyAndLeavesNothing) {
  fs::create_directory(dir / "sub");
  platform::WholeWrite missing = write(dir / "nodir" / "x.all", {1});
  EXPECT_EQ(missing.error, ENOENT);
  EXPECT_TRUE(missing.not_created);
  platform::WholeWrite directory = write(dir / "sub", {1});
  EXPECT_EQ(directory.error, EISDIR);
  EXPECT_TRUE(directory.not_created);
  EXPECT_EQ(names(), std::vector<std::string>{"sub"});
}

// A file-size limit stops the write halfway, as a full disk would: the old
// file is as it was, no temporary is left, and the reason is the host's.
TEST_F(WholeFile, AWriteStoppedHalfwayLeavesTheOldFileWhole) {
  const fs::path p = dir / "backup.all";
  const Bytes old(13158, 0x55);
  put(p, old);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    platform::WholeWrite w = write(p, Bytes(10000, 0xAA), Bytes(3158, 0xBB));
    _exit(w.error == EFBIG && !w.not_created ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write gives EFBIG: status " << status;
  EXPECT_EQ(read(p), old);
  EXPECT_EQ(names(), std::vector<std::string>{"backup.all"});
}

// A file with a second name (a hard link) stays one file: both names give
// the new bytes after a save, and the old ones after a save stopped halfway,
// with nothing left beside them either way.
TEST_F(WholeFile, AFileWithTwoNamesStaysOneFileUnderBoth) {
  const fs::path p = dir / "bank.kez", other = dir / "also.kez";
  put(p, Bytes(100, 0x55));
  ASSERT_EQ(chmod(p.c_str(), 0640), 0);
  fs::create_hard_link(p, other);
  struct stat before {};
  ASSERT_EQ(stat(p.c_str(), &before), 0);

  ASSERT_TRUE(write(p, Bytes(200, 0xAA)));
  struct stat after {};
  ASSERT_EQ(stat(p.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_nlink, 2u);
  EXPECT_EQ(read(other), Bytes(200, 0xAA));
  EXPECT_EQ(mode_of(p), 0640u);
  EXPECT_EQ(names(), (std::vector<std::string>{"also.kez", "bank.kez"}));

  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    platform::WholeWrite w = write(p, Bytes(10000, 0xBB));
    _exit(w.error == EFBIG && !w.not_created ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the write gives EFBIG: status " << status;
  EXPECT_EQ(read(p), Bytes(200, 0xAA));
  EXPECT_EQ(read(other), Bytes(200, 0xAA));
  EXPECT_EQ(names(), (std::vector<std::string>{"also.kez", "bank.kez"}));
}

// A group-writable file of another user, saved by a member of its group who
// is not root: the save is the saver's file, yet keeps the group and the mode,
// so the owner may still save it.
TEST_F(WholeFile, AGroupsFileStaysTheGroupsWhoeverSavesIt) {
  if (geteuid() != 0) GTEST_SKIP() << "two ordinary users are made from root";
  constexpr uid_t first_user = 60001, second_user = 60002;
  constexpr gid_t shared_group = 60010;
  const fs::path p = dir / "shared.all";
  put(p, Bytes(100, 0x55));
  ASSERT_EQ(chown(dir.c_str(), 0, shared_group), 0);
  ASSERT_EQ(chmod(dir.c_str(), 0775), 0);
  ASSERT_EQ(chown(p.c_str(), first_user, shared_group), 0);
  ASSERT_EQ(chmod(p.c_str(), 0664), 0);
  // Each saves as an ordinary user of its own group with the shared one besides.
  auto save_as = [&](uid_t user, std::uint8_t fill) {
    pid_t pid = fork();
    if (pid == 0) {
      const gid_t groups[] = {shared_group};
      if (setgroups(1, groups) != 0 || setgid(user) != 0 || setuid(user) != 0) _exit(2);
      _exit(write(p, Bytes(100, fill)) ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  ASSERT_EQ(save_as(second_user, 0xAA), 0);
  struct stat st {};
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_gid, shared_group);
  EXPECT_EQ(mode_of(p), 0664u);
  EXPECT_EQ(save_as(first_user, 0xBB), 0) << "the owner may still save it";
  EXPECT_EQ(read(p), Bytes(100, 0xBB));
}

// What a killed save of the file left goes at its next save; a temporary of a
// save going on meanwhile, and a file of the user's named much like one, stay.
TEST_F(WholeFile, ASaveRemovesWhatAKilledSaveOfTheSameFileLeft) {
  const fs::path p = dir / "old.all";
  put(p, Bytes(100, 1));
  put(dir / "old.all.new-Ab12Cd", Bytes(50, 2));    // killed a while ago
  put(dir / "old.all.new-Xy34Zw", Bytes(50, 3));    // being written now
  put(dir / "old.all.new-version", Bytes(50, 4));   // the user's own
  put(dir / "other.all.new-Ab12Cd", Bytes(50, 5));  // another file's
  const timespec long_ago[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
  for (const char* name : {"old.all.new-Ab12Cd", "other.all.new-Ab12Cd"})
    ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), long_ago, 0), 0);
  ASSERT_TRUE(write(p, {9}));
  EXPECT_EQ(names(),
            (std::vector<std::string>{"old.all", "old.all.new-Xy34Zw", "old.all.new-version", "other.all.new-Ab12Cd"}));
}

TEST_F(WholeFile, ADosNameReplacesTheFileItResolvesTo) {
  fs::create_directory(dir / "Sub");
  put(dir / "Sub" / "Bank.KEZ", {1});
  Bytes b{2, 3};
  std::span<const std::uint8_t> parts[] = {b};
  ASSERT_TRUE(platform::dos_write_file((dir.string() + "\\SUB\\bank.kez").c_str(), parts));
  EXPECT_EQ(read(dir / "Sub" / "Bank.KEZ"), b);
  EXPECT_FALSE(fs::exists(dir / "Sub" / "bank.kez"));
}

}  // namespace
