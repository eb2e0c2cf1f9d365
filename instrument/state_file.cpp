#include "instrument/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace instrument {

namespace {

std::string reason(int err) { return std::strerror(err); }

// Closes the descriptor on every way out.
struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

bool write_all(int fd, const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

StateRead read_state(const std::string& path, DumpImage& memory, std::string& error) {
  Fd file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) return StateRead::missing;
    error = "cannot open: " + reason(errno);
    return StateRead::failed;
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    error = "cannot read: " + reason(errno);
    return StateRead::failed;
  }
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return StateRead::failed;
  }
  if (static_cast<std::uintmax_t>(st.st_size) != dump_bytes) {
    error = "holds " + std::to_string(st.st_size) + " bytes; a full dump is " + std::to_string(dump_bytes);
    return StateRead::failed;
  }

  DumpImage image{};
  std::size_t got = 0;
  while (got < image.size()) {
    ssize_t n = ::read(file.fd, image.data() + got, image.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read: " + reason(errno);
      return StateRead::failed;
    }
    if (n == 0) {
      error = "became shorter while it was read";
      return StateRead::failed;
    }
    got += static_cast<std::size_t>(n);
  }
  memory = image;
  return StateRead::loaded;
}

bool write_state(const std::string& path, const DumpImage& memory, std::string& error) {
  std::filesystem::path target(path);
  std::filesystem::path dir = target.parent_path();
  if (dir.empty()) dir = ".";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    error = "cannot create the directory " + dir.string() + ": " + ec.message();
    return false;
  }

  std::string temp = path + ".XXXXXX";
  Fd file{::mkstemp(temp.data())};
  if (file.fd < 0) {
    error = "cannot create a temporary file beside it: " + reason(errno);
    return false;
  }
  bool ok = write_all(file.fd, memory.data(), memory.size()) && ::fsync(file.fd) == 0;
  int err = errno;
  if (ok && ::close(file.release()) != 0) {
    ok = false;
    err = errno;
  }
  if (ok && ::rename(temp.c_str(), path.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    ::unlink(temp.c_str());
    error = "cannot write: " + reason(err);
    return false;
  }

  // The rename itself is made lasting by syncing the directory; the new memory
  // is in place whatever this gives.
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
  return true;
}

}  // namespace instrument
