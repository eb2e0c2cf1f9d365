#pragma once
// A file descriptor that is closed once, however its holder ends: on every way
// out of a function, when its owner goes, or when another takes its place.
// Moved, not copied; release() hands it on to be closed elsewhere.

namespace platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) noexcept : fd_(fd) {}
  ~UniqueFd() { close(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const noexcept { return fd_; }
  bool valid() const noexcept { return fd_ >= 0; }
  explicit operator bool() const noexcept { return valid(); }

  // Gives the descriptor up without closing it; -1 is held after.
  int release() noexcept {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the one held, and holds `fd`.
  void reset(int fd = -1) noexcept {
    close();
    fd_ = fd;
  }
  // Closes the one held now, and gives close()'s result (0 when none was
  // held): a write's failure on a full disk may show only here.
  int close() noexcept;

 private:
  int fd_ = -1;
};

}  // namespace platform
