#pragma once
// The instrument's memory on the host: one file of exactly one full dump,
// always replaced whole so that a crash leaves the old memory or the new one,
// never half of each. Several programs may use the same file at once; this
// file knows how to read it, to tell whether it changed, and to replace it.
// Taking turns at replacing it is state_lock.h's.

#include <cstdint>
#include <span>
#include <string>

#include "instrument/sysex_format.h"
#include "util/unique_fd.h"

namespace instrument {

enum class StateRead { loaded, missing, failed };

// Takes `bytes` as the memory when they are a memory image, that is exactly one
// full dump; otherwise `failed` with `error` set and `memory` left alone.
StateRead parse_state(std::span<const std::uint8_t> bytes, DumpImage& memory, std::string& error);

// Reads the file into `memory`. `missing` leaves `memory` alone; `failed` sets
// `error` (a file of another size, or one that cannot be read) and leaves
// `memory` alone.
StateRead read_state(const std::string& path, DumpImage& memory, std::string& error);

// The memory file at one path, as one program sees it. A path that is a
// symbolic link means the file it points to.
class StateFile {
 public:
  explicit StateFile(const std::string& path);
  ~StateFile();
  StateFile(const StateFile&) = delete;
  StateFile& operator=(const StateFile&) = delete;

  const std::string& path() const { return path_; }            // as the user named it
  const std::string& target() const { return target_; }        // the file itself, its links followed
  std::string lock_path() const { return target_ + ".lock"; }  // beside the file itself

  // The file is still the one this object last read or wrote (or still
  // missing, as it was then): nobody has replaced or changed it since.
  bool unchanged() const;

  // As read_state, and remembers which file it read, also one it refused.
  StateRead read(DumpImage& memory, std::string& error);

  // Creates the file's directory when there is none, so that its lock file
  // can be made there.
  bool make_directory(std::string& error) const;

  // Replaces the file whole with `memory` (a temporary file beside it, synced
  // and renamed over it). The caller holds the lock, so a temporary file found
  // beside it is one that a save that was killed left behind, and is removed.
  // The file keeps its permissions; a new one is 0644 less the umask. False
  // with `error` set when any step fails; the file is then as it was.
  bool replace(const DumpImage& memory, std::string& error);
  // Under the lock: removes the temporaries beside the file that saves that
  // were killed left behind.
  void remove_strays() const;

  // What a look at a file's inode shows.
  struct Seen {
    std::uint64_t device = 0, inode = 0, size = 0;
    std::int64_t modified_ns = 0, changed_ns = 0;
    friend bool operator==(const Seen&, const Seen&) = default;
  };
  // A look at the file at `path` now; all zero when there is none to look at.
  static Seen look(const std::string& path);
  // What the last read or write saw of the file.
  const Seen& seen() const { return seen_; }

 private:
  enum class Known { nothing, missing, file };
  void remember(int fd, const Seen& seen);
  void forget();

  std::string path_;
  std::string target_;  // `path_` with its symbolic links followed
  Known known_ = Known::nothing;
  // The file last read or written, kept open: while it is, no other file can
  // have its inode number, so the same number, size and times mean the same
  // file, however quickly others replace it.
  platform::UniqueFd held_;
  Seen seen_{};
};

}  // namespace instrument
