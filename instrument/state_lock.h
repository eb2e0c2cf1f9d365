#pragma once
// Programs that share the instrument's memory file take turns at changing it:
// each holds this lock from reading the file to replacing it, so no program
// ever writes back an older copy. The lock is the kernel's advisory lock on a
// file beside the memory file: a program that dies lets go of it at once.

#include <string>

namespace instrument {

class StateLock {
 public:
  StateLock() = default;
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  // Waits for the lock on the file `lock_path` (made when there is none) as
  // long as another program could reasonably hold it for one save. Each save
  // of `guarded_path` seen meanwhile starts that time again: programs that
  // store message after message keep the lock busy for long, yet each gets
  // its turn. False with `error` set when the file cannot be made or the lock
  // does not come.
  bool take(const std::string& lock_path, const std::string& guarded_path, std::string& error);

 private:
  int fd_ = -1;
};

}  // namespace instrument
