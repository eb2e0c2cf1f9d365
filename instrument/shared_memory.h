#pragma once
// The instrument's memory as every program using the same memory file sees it:
// before it is shown or changed it is taken from the file as it is now, and a
// change is made to the file under its lock, so the last program to save never
// undoes what another stored. Without a file it lives only as long as the object.

#include <bitset>
#include <cstddef>
#include <memory>
#include <span>
#include <string>

#include "instrument/state_file.h"
#include "instrument/sysex_format.h"

namespace instrument {

class SharedMemory {
 public:
  // `path` empty: no file.
  explicit SharedMemory(const std::string& path);

  // Takes the file's memory, or the initial memory when there is none. False
  // with `error` set when a file exists but is no memory image or cannot be
  // read: the memory is then the initial one and lives only in this object,
  // and that file is left alone.
  bool load(std::string& error);

  // The memory as the file holds it now, with the changes of this object that
  // could not be saved yet. False with `error` set when the file has become
  // unusable: the memory is then the last one it held.
  bool refresh(std::string& error);
  const DumpImage& image() const { return image_; }

  // Stores `bytes` at `offset` and saves. False with `error` set when the file
  // cannot be written: the change is kept here, shown and tried again with the
  // next store, and a file that is no memory image is never written over.
  bool store(std::size_t offset, std::span<const std::uint8_t> bytes, std::string& error);

  const std::string& path() const { return path_; }

 private:
  bool save(std::string& error);
  // `from_file` with this object's unsaved changes laid over it becomes the memory.
  void take(const DumpImage& from_file);

  std::string path_;
  std::unique_ptr<StateFile> file_;  // none: memory only
  DumpImage image_;
  std::bitset<dump_bytes> unsaved_;  // bytes changed here that the file does not have yet
};

}  // namespace instrument
