#pragma once
// A program's standard output on the host: unbuffered, so that a row of
// progress dots is seen as it grows, and remembering why a write to it failed
// (a pipe whose reader has gone, a full disk), so that the end can say so
// instead of a quiet success.

#include <cstddef>
#include <cstdio>

namespace platform {

class WatchedOutput {
 public:
  explicit WatchedOutput(int fd);  // the descriptor stays open; it is not ours
  ~WatchedOutput();
  WatchedOutput(const WatchedOutput&) = delete;
  WatchedOutput& operator=(const WatchedOutput&) = delete;

  // Null when the host could not make the stream.
  std::FILE* stream() const { return stream_; }
  // The host's error number of the first write that failed; 0 while all went out.
  int error() const { return error_; }

 private:
  static std::ptrdiff_t write_hook(void* self, const char* data, std::size_t size);  // the host's ssize_t
  int fd_;
  int error_ = 0;
  std::FILE* stream_ = nullptr;
};

}  // namespace platform
