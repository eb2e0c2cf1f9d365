#pragma once
// Programs that share the instrument's memory file take turns at changing it:
// each holds this lock from reading the file to replacing it, so no program
// ever writes back an older copy. The lock is the kernel's advisory lock on a
// file beside the memory file: a program that dies lets go of it at once.
// The lock file also says who holds it and when each stored message arrived
// (store_record.h), so a program that waited stores in the order of arrival.

#include <string>

namespace instrument {

class StateLock {
 public:
  StateLock() = default;
  ~StateLock();
  StateLock(const StateLock&) = delete;
  StateLock& operator=(const StateLock&) = delete;

  enum class Try { held, busy, failed };
  // One try, never waiting: `held` (this program's name is written in the
  // lock file), `busy` with `holder` saying which program holds it where that
  // is known (else empty), or `failed` with `error` set.
  Try try_take(const std::string& lock_path, std::string& holder, std::string& error);

  // Waits for the lock as long as another program could reasonably hold it
  // for one save (`patience_ms`). Each save of `guarded_path` seen meanwhile
  // starts that time again: programs that store message after message keep
  // the lock busy for long, yet each gets its turn. `stop` is asked between
  // tries and ends the wait when it says so. False with `error` set when the
  // file cannot be made or the lock does not come.
  bool take(const std::string& lock_path, const std::string& guarded_path, std::string& error,
            long patience_ms = default_patience_ms, bool (*stop)() = nullptr);

  bool held() const { return fd_ >= 0 && held_; }
  int fd() const { return fd_; }  // the lock file, while held
  void release();

  // A save is a write of 13 KiB and a sync: a holder that takes longer than
  // this without saving anything is stopped or stuck.
  static constexpr long default_patience_ms = 5000;

 private:
  int fd_ = -1;
  bool held_ = false;
};

}  // namespace instrument
