#pragma once
// The instrument's memory as every program using the same memory file sees it:
// before it is shown or changed it is taken from the file as it is now, and a
// change is made to the file under its lock, so the last program to save never
// undoes what another stored. Without a file it lives only as long as the object.
// Nothing here waits for the lock: a change that finds it held is kept, shown,
// and stored by a later try, in the order the messages arrived.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "instrument/state_file.h"
#include "instrument/state_lock.h"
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
  // are not stored yet. False with `error` set when the file has become
  // unusable: the memory is then the last one it held.
  bool refresh(std::string& error);
  const DumpImage& image() const { return image_; }

  // Stores `bytes` at `offset` as a message that arrived now. False with
  // `error` set when the file cannot be written: the change is kept here,
  // shown and tried again with the next store, and a file that is no memory
  // image is never written over. Another program holding the lock is no
  // failure: the change waits (waiting()) for a later try().
  bool store(std::size_t offset, std::span<const std::uint8_t> bytes, std::string& error);

  // Changes wait for a lock another program holds; `holder` says which
  // program where the lock file tells.
  bool waiting() const { return waiting_; }
  const std::string& holder() const { return holder_; }
  // One more try at storing what waits, never waiting itself; as store().
  bool try_again(std::string& error);

  // At the end: what waits is stored, the lock waited for as long as its
  // patience allows (less when `stop` says so). False with `error` naming each
  // change that was not stored, which is then lost.
  bool finish(std::string& error, long patience_ms = StateLock::default_patience_ms, bool (*stop)() = nullptr);

  const std::string& path() const { return path_; }

 private:
  struct Change {
    std::size_t offset;
    std::vector<std::uint8_t> bytes;
    std::int64_t arrived_ns;
    std::vector<std::uint8_t> base;  // what the file held there when it arrived
  };
  // Stores what waits under `lock`, which is held.
  bool save(StateLock& lock, std::string& error);
  // `from_file` with this object's changes not yet stored laid over it becomes the memory.
  void take(const DumpImage& from_file);
  std::string unstored_names() const;

  std::string path_;
  std::unique_ptr<StateFile> file_;  // none: memory only
  DumpImage image_;
  DumpImage file_image_;          // the file as last read or written
  std::vector<Change> unstored_;  // in the order they arrived
  bool waiting_ = false;
  std::string holder_;
};

}  // namespace instrument
