#include "util/signal_wake.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace platform {

namespace {
// Set once before any handler that writes to it is installed.
volatile std::sig_atomic_t read_end = -1;
volatile std::sig_atomic_t write_end = -1;
}  // namespace

bool open_signal_wake() {
  if (read_end >= 0) return true;
  int fds[2];
  if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) return false;
  read_end = fds[0];
  write_end = fds[1];
  return true;
}

void signal_wake() {
  const int fd = write_end;
  if (fd < 0) return;
  const int saved = errno;  // the interrupted code may be about to look at it
  const char byte = 0;
  // A full pipe already wakes the machine: the byte that did not fit is not missed.
  ssize_t ignored = write(fd, &byte, 1);
  (void)ignored;
  errno = saved;
}

int signal_wake_fd() { return read_end; }

void drain_signal_wake() {
  if (read_end < 0) return;
  std::array<char, 64> buf{};
  while (read(read_end, buf.data(), buf.size()) > 0) {}
}

}  // namespace platform
