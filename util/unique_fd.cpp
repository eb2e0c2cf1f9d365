#include "util/unique_fd.h"

#include <unistd.h>

namespace platform {

int UniqueFd::close() noexcept {
  if (fd_ < 0) return 0;
  // Once, even when it fails: on Linux the descriptor is gone either way, and a
  // second close could take one opened since.
  int result = ::close(fd_);
  fd_ = -1;
  return result;
}

}  // namespace platform
