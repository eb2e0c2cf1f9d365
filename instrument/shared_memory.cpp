#include "instrument/shared_memory.h"

#include <algorithm>

#include "instrument/state_lock.h"
#include "instrument/virtual_instrument.h"

namespace instrument {

SharedMemory::SharedMemory(const std::string& path)
    : path_(path), file_(path.empty() ? nullptr : std::make_unique<StateFile>(path)), image_(initial_memory()) {}

bool SharedMemory::load(std::string& error) {
  image_ = initial_memory();
  unsaved_.reset();
  if (!file_) return true;
  if (file_->read(image_, error) != StateRead::failed) return true;
  // A file we cannot use may still be the user's; never write over it.
  file_.reset();
  return false;
}

void SharedMemory::take(const DumpImage& from_file) {
  if (unsaved_.none()) {
    image_ = from_file;
    return;
  }
  for (std::size_t i = 0; i < dump_bytes; ++i)
    if (!unsaved_[i]) image_[i] = from_file[i];
}

bool SharedMemory::refresh(std::string& error) {
  if (!file_ || file_->unchanged()) return true;
  DumpImage now = initial_memory();  // a file that is gone is a keyboard that starts afresh
  if (file_->read(now, error) == StateRead::failed) return false;
  take(now);
  return true;
}

bool SharedMemory::store(std::size_t offset, std::span<const std::uint8_t> bytes, std::string& error) {
  auto at = image_.begin() + static_cast<std::ptrdiff_t>(offset);
  if (!file_) {
    std::copy(bytes.begin(), bytes.end(), at);
    return true;
  }
  std::string stale;
  refresh(stale);  // the save below reads the file again under the lock and says what is wrong with it
  if (std::equal(bytes.begin(), bytes.end(), at) && unsaved_.none()) return true;
  std::copy(bytes.begin(), bytes.end(), at);
  for (std::size_t i = 0; i < bytes.size(); ++i) unsaved_.set(offset + i);
  return save(error);
}

bool SharedMemory::save(std::string& error) {
  StateLock lock;
  if (!file_->make_directory(error) || !lock.take(file_->lock_path(), file_->target(), error)) return false;
  DumpImage now = initial_memory();
  StateRead read = file_->read(now, error);
  if (read == StateRead::failed) return false;
  take(now);
  if (read == StateRead::missing || image_ != now) {
    if (!file_->replace(image_, error)) return false;
  }
  unsaved_.reset();
  return true;
}

}  // namespace instrument
