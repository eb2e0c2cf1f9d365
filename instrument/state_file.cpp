#include "instrument/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace instrument {

namespace {

namespace fs = std::filesystem;

// As many links as the kernel follows in one path.
constexpr int max_link_hops = 40;
constexpr mode_t new_file_mode = 0644;  // less the umask, as for any new file
constexpr mode_t permission_bits = 07777;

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

std::string follow_links(const std::string& path) {
  fs::path p(path);
  std::error_code ec;
  for (int hops = 0; hops < max_link_hops && fs::is_symlink(p, ec); ++hops) {
    fs::path to = fs::read_symlink(p, ec);
    if (ec) break;
    p = to.is_absolute() ? to : p.parent_path() / to;
  }
  return p.string();
}

std::string not_an_image(std::uintmax_t size) {
  return "is no memory image (" + std::to_string(size) + " bytes; a full dump has " + std::to_string(dump_bytes) +
         "): move it away or name another file";
}

std::int64_t nanoseconds(const timespec& t) {
  constexpr std::int64_t per_second = 1'000'000'000;
  return static_cast<std::int64_t>(t.tv_sec) * per_second + t.tv_nsec;
}

StateFile::Seen seen_of(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::uint64_t>(st.st_size), nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace

StateRead parse_state(std::span<const std::uint8_t> bytes, DumpImage& memory, std::string& error) {
  if (bytes.size() != dump_bytes) {
    error = not_an_image(bytes.size());
    return StateRead::failed;
  }
  std::copy(bytes.begin(), bytes.end(), memory.begin());
  return StateRead::loaded;
}

StateRead read_state(const std::string& path, DumpImage& memory, std::string& error) {
  return StateFile(path).read(memory, error);
}

StateFile::StateFile(const std::string& path) : path_(path), target_(follow_links(path)) {}

StateFile::~StateFile() { forget(); }

void StateFile::forget() {
  if (held_ >= 0) ::close(held_);
  held_ = -1;
  known_ = Known::nothing;
}

void StateFile::remember(int fd, const Seen& seen) {
  forget();
  held_ = fd;
  seen_ = seen;
  known_ = Known::file;
}

bool StateFile::unchanged() const {
  struct stat st {};
  if (::stat(target_.c_str(), &st) != 0) return errno == ENOENT && known_ == Known::missing;
  return known_ == Known::file && seen_of(st) == seen_;
}

StateRead StateFile::read(DumpImage& memory, std::string& error) {
  Fd file{::open(target_.c_str(), O_RDONLY | O_CLOEXEC)};
  if (file.fd < 0) {
    if (errno == ENOENT) {
      forget();
      known_ = Known::missing;
      return StateRead::missing;
    }
    error = "cannot open: " + reason(errno);
    return StateRead::failed;
  }
  struct stat st {};
  if (::fstat(file.fd, &st) != 0) {
    error = "cannot read: " + reason(errno);
    return StateRead::failed;
  }
  // Even a file that is refused is remembered, so that it is refused once,
  // not at every look.
  const int fd = file.fd;
  remember(file.release(), seen_of(st));
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return StateRead::failed;
  }
  if (static_cast<std::uintmax_t>(st.st_size) != dump_bytes) {
    error = not_an_image(static_cast<std::uintmax_t>(st.st_size));
    return StateRead::failed;
  }

  // One byte more than an image, to see one that grew while it was read.
  std::array<std::uint8_t, dump_bytes + 1> bytes{};
  std::size_t got = 0;
  while (got < bytes.size()) {
    ssize_t n = ::pread(fd, bytes.data() + got, bytes.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = "cannot read: " + reason(errno);
      return StateRead::failed;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return parse_state(std::span(bytes.data(), got), memory, error);
}

bool StateFile::make_directory(std::string& error) const {
  fs::path dir = fs::path(target_).parent_path();
  if (dir.empty()) return true;
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (!ec) return true;
  error = "cannot create the directory " + dir.string() + ": " + ec.message();
  return false;
}

bool StateFile::replace(const DumpImage& memory, std::string& error) {
  const std::string temp = temp_path();
  if (::unlink(temp.c_str()) != 0 && errno != ENOENT) {
    error = "cannot remove " + temp + ", left by an earlier save: " + reason(errno);
    return false;
  }
  struct stat old {};
  const bool keep_mode = ::stat(target_.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  Fd file{::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, new_file_mode)};
  if (file.fd < 0) {
    error = "cannot create a temporary file beside it: " + reason(errno);
    return false;
  }
  bool ok = (!keep_mode || ::fchmod(file.fd, old.st_mode & permission_bits) == 0) &&
            write_all(file.fd, memory.data(), memory.size()) && ::fsync(file.fd) == 0 &&
            ::rename(temp.c_str(), target_.c_str()) == 0;
  const int err = errno;
  struct stat now {};
  if (ok && ::fstat(file.fd, &now) != 0) now = {};  // the file is in place; the next look reads it again
  if (!ok) {
    ::unlink(temp.c_str());
    error = "cannot write: " + reason(err);
    return false;
  }
  remember(file.release(), seen_of(now));

  // The rename itself is made lasting by syncing the directory; the new memory
  // is in place whatever this gives.
  fs::path dir = fs::path(target_).parent_path();
  Fd d{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
  return true;
}

}  // namespace instrument
