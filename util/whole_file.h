#pragma once
// Files the user keeps, written whole or not at all: the new bytes go to a
// temporary file beside the old one, are synced, and take its place in one
// rename, so a full disk, a file-size limit or a crash never leaves the old
// file cut or half replaced.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// The bytes of a file as the pieces it is written from, in order.
using FileParts = std::span<const std::span<const std::uint8_t>>;

// What a new file gets, less the umask, when no file of the name exists yet.
constexpr unsigned user_file_mode = 0666;   // as fopen gives
constexpr unsigned state_file_mode = 0644;  // a program's own state, for its user to write

// The temporary beside `path` is named `path` + this + six letters or digits;
// one found later is what a killed write left behind.
constexpr std::string_view temporary_marker = ".new-";
// Whether the file name `name` is of that form for the file name `target`
// (both without their folder): a user's own "x.new-version" is not.
bool is_temporary_name(std::string_view name, std::string_view target);
// The copy of the old bytes kept while a file with several names (hard links)
// is written in place; one found later holds what a killed write replaced.
constexpr std::string_view kept_marker = ".old-";

// How a whole-file write ended.
struct WholeWrite {
  int error = 0;             // 0: the new file is in place; else the host's error number
  bool not_created = false;  // the new file could not even be created (no directory, no right to write)
  explicit operator bool() const { return error == 0; }
};

// The file a write to `path` replaces: a chain of symbolic links followed to
// its end, which need not exist yet. When a link cannot be read, or the chain
// is longer than the kernel would follow, `error` is set and the path so far given.
std::string link_target(std::string path, int& error);

// Replaces the file at the host path `path` with `parts`. An existing file keeps
// its permissions (and its owner where the host allows, its group where the
// user is a member of it); a symbolic link keeps pointing where it did, and the
// file it points to is the one replaced; a file with several names (hard
// links) is written in place and stays one file under all of them. On any
// failure `path` is as it was and no temporary is left. A temporary of its
// own form that a killed save left (untouched for a minute) is removed. A name
// that is no regular file (a device, a FIFO) is written in place, as it always was.
WholeWrite write_whole_file(const std::string& path, FileParts parts, unsigned new_file_mode);

}  // namespace platform
