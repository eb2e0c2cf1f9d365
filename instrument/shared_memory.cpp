#include "instrument/shared_memory.h"

#include <algorithm>

#include "instrument/store_record.h"
#include "instrument/virtual_instrument.h"

namespace instrument {

SharedMemory::SharedMemory(const std::string& path)
    : path_(path),
      file_(path.empty() ? nullptr : std::make_unique<StateFile>(path)),
      image_(initial_memory()),
      file_image_(image_) {}

bool SharedMemory::load(std::string& error) {
  image_ = initial_memory();
  unstored_.clear();
  waiting_ = false;
  if (!file_) return true;
  if (const StateRead read = file_->read(image_, error); read != StateRead::failed) {
    file_image_ = image_;
    if (read == StateRead::missing) return true;
    // What a killed save left is cleared at this look too, not only by the
    // next save: a run that changes nothing leaves the folder clean. Only
    // with the lock: a save may be under way.
    StateLock lock;
    std::string holder, ignored;
    if (lock.try_take(file_->lock_path(), holder, ignored) == StateLock::Try::held) file_->remove_strays();
    return true;
  }
  // A file we cannot use may still be the user's; never write over it.
  file_.reset();
  return false;
}

void SharedMemory::take(const DumpImage& from_file) {
  image_ = from_file;
  file_image_ = from_file;
  for (const Change& c : unstored_)
    std::copy(c.bytes.begin(), c.bytes.end(), image_.begin() + static_cast<std::ptrdiff_t>(c.offset));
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
  refresh(stale);  // the save reads the file again under the lock and says what is wrong with it
  if (std::equal(bytes.begin(), bytes.end(), at) && unstored_.empty()) return true;
  std::copy(bytes.begin(), bytes.end(), at);
  const auto base = file_image_.begin() + static_cast<std::ptrdiff_t>(offset);
  unstored_.push_back({offset, std::vector<std::uint8_t>(bytes.begin(), bytes.end()), arrival_now(),
                       std::vector<std::uint8_t>(base, base + static_cast<std::ptrdiff_t>(bytes.size()))});
  return try_again(error);
}

bool SharedMemory::try_again(std::string& error) {
  if (!file_ || unstored_.empty()) {
    waiting_ = false;
    return true;
  }
  if (!file_->make_directory(error)) return false;
  StateLock lock;
  std::string holder;
  switch (lock.try_take(file_->lock_path(), holder, error)) {
    case StateLock::Try::failed: return false;
    case StateLock::Try::busy:
      waiting_ = true;
      holder_ = holder;
      return true;
    case StateLock::Try::held: break;
  }
  waiting_ = false;
  return save(lock, error);
}

bool SharedMemory::finish(std::string& error, long patience_ms, bool (*stop)()) {
  if (!file_ || unstored_.empty()) return true;
  std::string why;
  StateLock lock;
  if (file_->make_directory(why) && lock.take(file_->lock_path(), file_->target(), why, patience_ms, stop) &&
      save(lock, why))
    return true;
  error = "lost, not stored: " + unstored_names() + " (" + why + ")";
  return false;
}

std::string SharedMemory::unstored_names() const {
  std::vector<std::size_t> slots;
  for (const Change& c : unstored_)
    if (std::optional<std::size_t> s = slot_at(c.offset); s && std::find(slots.begin(), slots.end(), *s) == slots.end())
      slots.push_back(*s);
  std::sort(slots.begin(), slots.end());
  std::string names;
  for (std::size_t s : slots) names += (names.empty() ? "" : ", ") + slot_name(s);
  return names;
}

bool SharedMemory::save(StateLock& lock, std::string& error) {
  DumpImage now = initial_memory();
  StateRead read = file_->read(now, error);
  if (read == StateRead::failed) return false;
  // Each change goes in only where nothing that arrived after it was stored
  // meanwhile: a restore made while this change waited is not undone by it.
  // A slot still as it was when the change arrived took no other store. One
  // that changed took a newer one when the record says so, or when the file's
  // saves were not recorded (a copy put in place, a program that records
  // nothing): the file then tells only that the slot changed.
  const std::optional<ArrivalTimes> recorded =
      read_arrivals(lock.fd(), read == StateRead::missing ? StateFile::Seen{} : file_->seen());
  ArrivalTimes times = recorded.value_or(ArrivalTimes{});
  DumpImage next = now;
  for (const Change& c : unstored_) {
    const std::optional<std::size_t> slot = slot_at(c.offset);
    const auto there = now.begin() + static_cast<std::ptrdiff_t>(c.offset);
    const bool changed_since = !std::equal(c.base.begin(), c.base.end(), there);
    if (changed_since && (!recorded || (slot && times[*slot] >= c.arrived_ns))) continue;
    std::copy(c.bytes.begin(), c.bytes.end(), next.begin() + static_cast<std::ptrdiff_t>(c.offset));
    if (slot) times[*slot] = c.arrived_ns;
  }
  if (read == StateRead::missing || next != now) {
    if (!file_->replace(next, error)) {
      take(now);
      return false;
    }
  }
  write_arrivals(lock.fd(), times, file_->seen());
  unstored_.clear();
  image_ = next;
  file_image_ = next;
  return true;
}

}  // namespace instrument
