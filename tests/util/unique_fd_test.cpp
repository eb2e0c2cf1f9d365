#include "util/unique_fd.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1; }

// A pipe's two ends, each closed by the test unless a UniqueFd took it.
struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read = fds[0];
    write = fds[1];
  }
};

TEST(UniqueFd, ClosesOnceWhenItGoesOrIsReplaced) {
  Pipe p;
  {
    UniqueFd f(p.read);
    EXPECT_TRUE(f);
    f.reset(p.write);
    EXPECT_FALSE(is_open(p.read)) << "the one replaced is closed";
    EXPECT_TRUE(is_open(p.write));
  }
  EXPECT_FALSE(is_open(p.write)) << "closed when it goes";

  // Closed early, it closes nothing again: not the descriptor that took its number since.
  Pipe q;
  UniqueFd early(q.read);
  EXPECT_EQ(early.close(), 0);
  EXPECT_FALSE(early);
  const int reused = dup(q.write);  // the lowest free number: the one just closed
  ASSERT_EQ(reused, q.read);
  early.reset();
  EXPECT_EQ(early.close(), 0);
  EXPECT_TRUE(is_open(reused));
  close(reused);
  close(q.write);
}

TEST(UniqueFd, CloseGivesTheSystemsAnswer) {
  Pipe p;
  close(p.read);
  UniqueFd stale(p.read);  // a descriptor closed behind its back
  errno = 0;
  EXPECT_EQ(stale.close(), -1);
  EXPECT_EQ(errno, EBADF);
  close(p.write);
}

TEST(UniqueFd, AMoveLeavesTheSourceEmptyAndReleaseGivesItUp) {
  Pipe p;
  UniqueFd a(p.read);
  UniqueFd b(std::move(a));
  EXPECT_EQ(a.get(), -1);
  EXPECT_EQ(b.get(), p.read);

  UniqueFd c(p.write);
  c = std::move(b);  // c's own is closed, b's is c's now
  EXPECT_FALSE(is_open(p.write));
  EXPECT_EQ(b.get(), -1);
  EXPECT_EQ(c.get(), p.read);

  const int given = c.release();
  EXPECT_EQ(given, p.read);
  EXPECT_EQ(c.get(), -1);
  c.reset();
  EXPECT_TRUE(is_open(given)) << "released: the caller closes it";
  close(given);
}

}  // namespace
}  // namespace platform
