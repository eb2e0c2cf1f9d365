#include "instrument/state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "instrument/state_file.h"

namespace instrument {

namespace {

constexpr mode_t lock_file_mode = 0644;  // less the umask
// A save is a write of 13 KiB and a sync: a holder that takes longer than this
// without saving anything is stopped or stuck, and the change waits for the
// next message instead.
constexpr long lock_wait_ms = 5000;
constexpr long retry_ms = 1;
constexpr long ns_per_ms = 1'000'000;
constexpr long ms_per_s = 1000;

long now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * ms_per_s + ts.tv_nsec / ns_per_ms;
}

}  // namespace

StateLock::~StateLock() {
  // Closing the descriptor lets go of the lock.
  if (fd_ >= 0) ::close(fd_);
}

bool StateLock::take(const std::string& lock_path, const std::string& guarded_path, std::string& error) {
  fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, lock_file_mode);
  if (fd_ < 0) {
    error = "cannot open the lock file " + lock_path + ": " + std::strerror(errno);
    return false;
  }
  const timespec pause{0, retry_ms * ns_per_ms};
  long give_up = now_ms() + lock_wait_ms;
  // A save replaces the file, so any change of what a look shows is a save
  // (or the file's removal) by the holder.
  StateFile::Seen seen = StateFile::look(guarded_path);
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) return true;
    if (errno == EINTR) continue;
    if (errno != EWOULDBLOCK) {
      error = "cannot lock " + lock_path + ": " + std::strerror(errno);
      return false;
    }
    if (StateFile::Seen now = StateFile::look(guarded_path); now != seen) {
      seen = now;  // the holder saved: it is alive, and our turn comes
      give_up = now_ms() + lock_wait_ms;
    }
    if (now_ms() >= give_up) {
      error = "another program has held " + lock_path + " for " + std::to_string(lock_wait_ms / ms_per_s) +
              " s without saving it (is one stopped?); the change is kept and saved with the next one";
      return false;
    }
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace instrument
