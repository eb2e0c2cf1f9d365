#include "instrument/state_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "instrument/state_file.h"
#include "instrument/store_record.h"

namespace instrument {

namespace {

constexpr mode_t lock_file_mode = 0644;  // less the umask
constexpr long retry_ms = 1;
constexpr long ns_per_ms = 1'000'000;
constexpr long ms_per_s = 1000;

long now_ms() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long>(ts.tv_sec) * ms_per_s + ts.tv_nsec / ns_per_ms;
}

}  // namespace

StateLock::~StateLock() { release(); }

void StateLock::release() {
  if (fd_ < 0) return;
  if (held_) clear_holder(fd_);
  // Closing the descriptor lets go of the lock.
  ::close(fd_);
  fd_ = -1;
  held_ = false;
}

StateLock::Try StateLock::try_take(const std::string& lock_path, std::string& holder, std::string& error) {
  if (held()) return Try::held;
  if (fd_ < 0) fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, lock_file_mode);
  // Another user's lock file, where a group shares the memory: a lock needs
  // only to read it (what it records is then left as it is).
  if (fd_ < 0 && errno == EACCES) fd_ = ::open(lock_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0) {
    error = "cannot open the lock file " + lock_path + ": " + std::strerror(errno);
    return Try::failed;
  }
  for (;;) {
    if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) break;
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      holder = read_holder(fd_);
      return Try::busy;
    }
    error = "cannot lock " + lock_path + ": " + std::strerror(errno);
    return Try::failed;
  }
  held_ = true;
  write_holder(fd_);
  return Try::held;
}

bool StateLock::take(const std::string& lock_path, const std::string& guarded_path, std::string& error,
                     long patience_ms, bool (*stop)()) {
  const timespec pause{0, retry_ms * ns_per_ms};
  long give_up = now_ms() + patience_ms;
  // A save replaces the file, so any change of what a look shows is a save
  // (or the file's removal) by the holder.
  StateFile::Seen seen = StateFile::look(guarded_path);
  for (;;) {
    std::string holder;
    switch (try_take(lock_path, holder, error)) {
      case Try::held: return true;
      case Try::failed: return false;
      case Try::busy: break;
    }
    if (StateFile::Seen now = StateFile::look(guarded_path); now != seen) {
      seen = now;  // the holder saved: it is alive, and our turn comes
      give_up = now_ms() + patience_ms;
    }
    const std::string who = holder.empty() ? std::string("another program") : holder;
    if (stop && stop()) {
      error = who + " holds " + lock_path;
      return false;
    }
    if (now_ms() >= give_up) {
      error = who + " has held " + lock_path + " for " + std::to_string((patience_ms + ms_per_s - 1) / ms_per_s) +
              " s without saving it (is one stopped?)";
      return false;
    }
    ::nanosleep(&pause, nullptr);
  }
}

}  // namespace instrument
