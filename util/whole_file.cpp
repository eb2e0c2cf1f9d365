#include "util/whole_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>
#include <vector>

#include "util/unique_fd.h"

namespace platform {

namespace {

constexpr int max_link_hops = 40;        // as the kernel's own limit on a path
constexpr int temporary_attempts = 100;  // names tried before giving up
constexpr int temporary_letters = 6;
constexpr std::string_view name_letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr unsigned permission_bits = 07777;
constexpr unsigned private_mode = 0600;              // until the temporary has the old file's permissions
constexpr std::size_t unsized_link_room = PATH_MAX;  // some file systems give a link no size
constexpr std::size_t copy_chunk = 64 * 1024;
constexpr long stray_age_s = 60;

// The directory part of a path, with its slash; empty for a bare name.
std::string directory_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string{} : path.substr(0, slash + 1);
}

}  // namespace

bool is_temporary_name(std::string_view name, std::string_view target) {
  if (name.size() != target.size() + temporary_marker.size() + temporary_letters) return false;
  if (!name.starts_with(target) || name.substr(target.size(), temporary_marker.size()) != temporary_marker)
    return false;
  const std::string_view letters = name.substr(target.size() + temporary_marker.size());
  return letters.find_first_not_of(name_letters) == std::string_view::npos;
}

std::string link_target(std::string path, int& error) {
  for (int hop = 0; hop < max_link_hops; ++hop) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : unsized_link_room);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) {
      error = errno;
      return path;
    }
    std::string link(buf.data(), static_cast<std::size_t>(n));
    path = link[0] == '/' ? link : directory_of(path) + link;
  }
  error = ELOOP;
  return path;
}

namespace {

std::string temporary_name(const std::string& target, std::string_view marker = temporary_marker) {
  static unsigned counter = 0;
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  std::uint64_t x = static_cast<std::uint64_t>(ts.tv_nsec) ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
                    (static_cast<std::uint64_t>(++counter) * 0x9E3779B97F4A7C15ULL);
  std::string name = target + std::string(marker);
  for (int i = 0; i < temporary_letters; ++i) {
    name += name_letters[x % name_letters.size()];
    x /= name_letters.size();
  }
  return name;
}

bool write_all(int fd, FileParts parts) {
  for (std::span<const std::uint8_t> part : parts) {
    const std::uint8_t* data = part.data();
    std::size_t size = part.size();
    while (size > 0) {
      ssize_t n = ::write(fd, data, size);
      if (n < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      data += n;
      size -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

bool copy_all(int from, int to) {
  std::vector<std::uint8_t> buf(copy_chunk);
  for (off_t at = 0;;) {
    ssize_t n = ::pread(from, buf.data(), buf.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    const std::span<const std::uint8_t> part(buf.data(), static_cast<std::size_t>(n));
    if (!write_all(to, FileParts(&part, 1))) return false;
    at += n;
  }
}

// What a save of `target` that was killed left beside it: temporaries of its
// own form that nobody has written to for a while (a save going on meanwhile
// writes to its own all the time).
void remove_strays(const std::string& target) {
  const std::string dir = directory_of(target);
  const std::string own = target.substr(dir.size());
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return;
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  while (const dirent* e = ::readdir(d)) {
    if (!is_temporary_name(e->d_name, own)) continue;
    const std::string stray = dir + e->d_name;
    struct stat st {};
    if (::lstat(stray.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now.tv_sec - st.st_mtim.tv_sec >= stray_age_s)
      ::unlink(stray.c_str());
  }
  ::closedir(d);
}

// Writes `parts` over what `fd` holds and cuts it to their length.
bool overwrite(int fd, FileParts parts) {
  std::size_t size = 0;
  for (std::span<const std::uint8_t> part : parts) size += part.size();
  return ::lseek(fd, 0, SEEK_SET) == 0 && write_all(fd, parts) && ::ftruncate(fd, static_cast<off_t>(size)) == 0 &&
         ::fsync(fd) == 0;
}

// A file with more than one name (hard links) stays one file: a rename would
// leave the other names with the old bytes. It is written in place, with a
// copy of the old bytes kept beside it until the new ones are synced; on a
// failure the old bytes are put back, and should even that fail the kept
// copy stays for the user (named `target` + kept_marker + six letters).
WholeWrite write_linked_file(const std::string& target, FileParts parts) {
  UniqueFd file{::open(target.c_str(), O_RDWR | O_CLOEXEC)};
  if (!file) return {errno, true};
  std::string kept_name;
  UniqueFd kept;
  for (int attempt = 0; attempt < temporary_attempts && !kept; ++attempt) {
    kept_name = temporary_name(target, kept_marker);
    kept.reset(::open(kept_name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, private_mode));
    if (!kept && errno != EEXIST) return {errno, true};
  }
  if (!kept) return {EEXIST, true};
  if (!copy_all(file.get(), kept.get()) || ::fsync(kept.get()) != 0) {
    const int error = errno;
    ::unlink(kept_name.c_str());
    return {error, true};
  }
  if (overwrite(file.get(), parts)) {
    ::unlink(kept_name.c_str());
    return {};
  }
  const int error = errno;
  std::vector<std::uint8_t> old;
  if (::lseek(kept.get(), 0, SEEK_END) >= 0) {
    old.resize(static_cast<std::size_t>(::lseek(kept.get(), 0, SEEK_CUR)));
    if (::pread(kept.get(), old.data(), old.size(), 0) == static_cast<ssize_t>(old.size())) {
      const std::span<const std::uint8_t> back(old);
      if (overwrite(file.get(), FileParts(&back, 1))) ::unlink(kept_name.c_str());
    }
  }
  return {error, false};
}

// A device or a FIFO has no old contents to keep: it is written as it always was.
WholeWrite write_in_place(const std::string& target, FileParts parts) {
  UniqueFd f{::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC)};
  if (!f) return {errno, true};
  if (!write_all(f.get(), parts)) return {errno, false};
  if (f.close() != 0) return {errno, false};
  return {};
}

}  // namespace

WholeWrite write_whole_file(const std::string& path, FileParts parts, unsigned new_file_mode) {
  int error = 0;
  const std::string target = link_target(path, error);
  if (error) return {error, true};

  struct stat old {};
  const bool exists = ::stat(target.c_str(), &old) == 0;
  if (!exists && errno != ENOENT) return {errno, true};
  if (exists && S_ISDIR(old.st_mode)) return {EISDIR, true};
  if (exists && !S_ISREG(old.st_mode)) return write_in_place(target, parts);
  // The rename would replace a file the user may not write; opening it would not.
  if (exists && ::access(target.c_str(), W_OK) != 0) return {errno, true};
  if (exists && old.st_nlink > 1) return write_linked_file(target, parts);
  remove_strays(target);

  std::string temporary;
  UniqueFd f;
  for (int attempt = 0; attempt < temporary_attempts && !f; ++attempt) {
    temporary = temporary_name(target);
    f.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                   exists ? private_mode : new_file_mode));  // the umask applies
    if (!f && errno != EEXIST) return {errno, true};
  }
  if (!f) return {EEXIST, true};

  bool ok = true;
  if (exists) {
    // Only root may give a file away; anyone else's save is their own file,
    // yet it keeps its group where the user is a member of it, so a memory
    // the group shares stays the group's. The mode follows, as a change of
    // owner may clear some of its bits.
    if (old.st_uid != ::geteuid() || old.st_gid != ::getegid()) {
      if (::fchown(f.get(), old.st_uid, old.st_gid) != 0) (void)!::fchown(f.get(), static_cast<uid_t>(-1), old.st_gid);
    }
    ok = ::fchmod(f.get(), old.st_mode & permission_bits) == 0;
  }
  ok = ok && write_all(f.get(), parts) && ::fsync(f.get()) == 0;
  error = errno;
  if (f.close() != 0 && ok) {  // a full disk may show only here
    ok = false;
    error = errno;
  }
  if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    error = errno;
  }
  if (!ok) {
    ::unlink(temporary.c_str());
    return {error, false};
  }

  // The rename is made lasting by syncing the directory; the new file is in
  // place whatever this gives.
  std::string dir = directory_of(target);
  UniqueFd d{::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d) (void)::fsync(d.get());
  return {};
}

}  // namespace platform
