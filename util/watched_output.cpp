/*
 * Offers a stdio stream whose output goes through write_hook to a descriptor, keeping the errno of
 * the first failure.
 */
#include "util/watched_output.h"

#include <unistd.h>

#include <cerrno>

namespace platform {

WatchedOutput::WatchedOutput(int fd) : fd_(fd) {
  cookie_io_functions_t io{};
  io.write = write_hook;
  stream_ = fopencookie(this, "w", io);
  // Unbuffered, so output reaches the hook during the stdio call instead of waiting for a flush.
  if (stream_) std::setvbuf(stream_, nullptr, _IONBF, 0);
}

WatchedOutput::~WatchedOutput() {
  if (stream_) std::fclose(stream_);
}

std::ptrdiff_t WatchedOutput::write_hook(void* self, const char* data, std::size_t size) {
  auto& w = *static_cast<WatchedOutput*>(self);
  for (;;) {
    ssize_t n = ::write(w.fd_, data, size);
    if (n >= 0) return n;
    if (errno == EINTR) continue;
    if (w.error_ == 0) w.error_ = errno;
    return -1;
  }
}

}  // namespace platform
