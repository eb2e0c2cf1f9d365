#include "instrument/state_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "util/whole_file.h"

namespace instrument {

namespace {

namespace fs = std::filesystem;

std::string reason(int err) { return std::strerror(err); }

std::string follow_links(const std::string& path) {
  int error = 0;  // a link that cannot be followed is opened as it stands, and that says why
  return platform::link_target(path, error);
}

std::string not_an_image(std::uintmax_t size) {
  return "is no memory image (" + std::to_string(size) + " bytes; a full dump has " + std::to_string(dump_bytes) +
         "): move it away or name another file";
}

// The memory is replaced whole at each save, which a second name (a hard link)
// would not follow: the two names would be two memories with two locks.
std::string several_names(nlink_t links) {
  return "has " + std::to_string(links) +
         " names (hard links), and the keyboard's memory is one file under one name: remove the other names, or "
         "make them symbolic links";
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

StateFile::Seen StateFile::look(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  return seen_of(st);
}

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
  held_.reset();
  known_ = Known::nothing;
}

void StateFile::remember(int fd, const Seen& seen) {
  forget();
  held_.reset(fd);
  seen_ = seen;
  known_ = Known::file;
}

bool StateFile::unchanged() const {
  struct stat st {};
  if (::stat(target_.c_str(), &st) != 0) return errno == ENOENT && known_ == Known::missing;
  return known_ == Known::file && seen_of(st) == seen_;
}

StateRead StateFile::read(DumpImage& memory, std::string& error) {
  platform::UniqueFd file{::open(target_.c_str(), O_RDONLY | O_CLOEXEC)};
  if (!file) {
    if (errno == ENOENT) {
      forget();
      known_ = Known::missing;
      return StateRead::missing;
    }
    error = "cannot open: " + reason(errno);
    return StateRead::failed;
  }
  struct stat st {};
  if (::fstat(file.get(), &st) != 0) {
    error = "cannot read: " + reason(errno);
    return StateRead::failed;
  }
  // Even a file that is refused is remembered, so that it is refused once,
  // not at every look.
  const int fd = file.get();
  remember(file.release(), seen_of(st));
  if (!S_ISREG(st.st_mode)) {
    error = "not a regular file";
    return StateRead::failed;
  }
  if (st.st_nlink > 1) {
    error = several_names(st.st_nlink);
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

void StateFile::remove_strays() const {
  // Under the lock nobody else is writing: a temporary beside the file is
  // what a save that was killed left behind.
  const fs::path target(target_);
  const std::string own_name = target.filename().string();
  fs::path dir = target.parent_path();
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(dir.empty() ? "." : dir, ec)) {
    if (platform::is_temporary_name(e.path().filename().string(), own_name)) fs::remove(e.path(), ec);
  }
}

bool StateFile::replace(const DumpImage& memory, std::string& error) {
  remove_strays();
  const std::span<const std::uint8_t> parts[] = {memory};
  if (platform::WholeWrite w = platform::write_whole_file(target_, parts, platform::state_file_mode); !w) {
    error = "cannot write: " + reason(w.error);
    return false;
  }
  // Which file is now in place, for the next look; under the lock it is ours.
  platform::UniqueFd file{::open(target_.c_str(), O_RDONLY | O_CLOEXEC)};
  struct stat st {};
  if (file && ::fstat(file.get(), &st) == 0) remember(file.release(), seen_of(st));
  else forget();  // the next look reads it again
  return true;
}

}  // namespace instrument
