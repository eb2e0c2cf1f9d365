/*
 * Keeps a text record in the lock file: which program holds the lock, and when the message last
 * stored in each slot arrived. Slots number the messages of all sections in one run, which
 * slot_at, slot_name and the order of the times share. The times are written together with a look
 * at the memory file, and read back only for an equal look, so times that belong to another state
 * of that file are not used.
 */
#include "instrument/store_record.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>

namespace instrument {

namespace {

// The lock file is text: a line naming the holder, padded to a fixed width,
// then one number a line, also of fixed width, so each part is written in
// place with no need to cut the file.
constexpr std::size_t holder_width = 64;
// Twenty digits hold the largest 64-bit value, 18446744073709551615.
constexpr std::size_t number_width = 21;  // 20 digits and the line end
constexpr std::size_t seen_numbers = 5;   // device, inode, size, modified, changed
constexpr off_t numbers_at = holder_width;
constexpr std::size_t record_bytes = holder_width + number_width * (seen_numbers + slot_count());
constexpr std::int64_t ns_per_s = 1'000'000'000;

void write_at(int fd, const char* data, std::size_t size, off_t at) {
  // A short write goes on where it stopped. An error, such as a descriptor opened only for
  // reading, leaves the old text in place.
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, at);
    if (n <= 0) return;  // the record is a help, never the memory itself
    data += n;
    size -= static_cast<std::size_t>(n);
    at += n;
  }
}

std::string program_name() {
  std::ifstream comm("/proc/self/comm");
  std::string name;
  std::getline(comm, name);
  return name.empty() ? std::string("a program") : name;
}

std::array<std::uint64_t, seen_numbers> numbers_of(const StateFile::Seen& s) {
  return {s.device, s.inode, s.size, static_cast<std::uint64_t>(s.modified_ns),
          static_cast<std::uint64_t>(s.changed_ns)};
}

}  // namespace

std::optional<std::size_t> slot_at(std::size_t offset) {
  std::size_t first = 0;
  for (const Section& s : sections) {
    // Any offset inside a message gives that message's slot: with messages of 100 bytes, 250 bytes
    // into a section is its third slot, index 2, after those of the sections before it.
    if (offset >= s.offset && offset < s.end()) return first + (offset - s.offset) / s.message_bytes;
    first += s.slots;
  }
  return std::nullopt;
}

std::string slot_name(std::size_t slot) {
  for (const Section& s : sections) {
    if (slot < s.slots) {
      const std::string kind = s.type == sysex::type_voice        ? "voice"
                               : s.type == sysex::type_chord_bank ? "chord bank"
                                                                  : std::string(s.name);
      return s.slots > 1 ? kind + " " + std::to_string(slot + 1) : kind;
    }
    slot -= s.slots;
  }
  return "slot " + std::to_string(slot);
}

// Wall-clock time, because the value is kept in a file and compared by other processes, even after
// a restart, when a monotonic clock would begin anew.
std::int64_t arrival_now() {
  timespec ts{};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * ns_per_s + ts.tv_nsec;
}

void write_holder(int lock_fd) {
  static const std::string name = program_name();  // looked up once, not at every save
  std::string line = name + " (process " + std::to_string(::getpid()) + ")";
  // Cuts a long line as well as padding a short one, so the numbers after it are never
  // overwritten.
  line.resize(holder_width - 1, ' ');
  line += '\n';
  write_at(lock_fd, line.data(), line.size(), 0);
}

void clear_holder(int lock_fd) {
  std::string line(holder_width - 1, ' ');
  line += '\n';
  write_at(lock_fd, line.data(), line.size(), 0);
}

std::string read_holder(int lock_fd) {
  char line[holder_width]{};
  const ssize_t n = ::pread(lock_fd, line, sizeof line, 0);
  if (n <= 0) return {};
  std::string text(line, static_cast<std::size_t>(n));
  text = text.substr(0, text.find('\n'));
  // On a blank line the search gives npos, and npos + 1 is 0, so everything is erased and the
  // holder is empty.
  text.erase(text.find_last_not_of(' ') + 1);
  // Only what this suite writes there is shown.
  if (std::any_of(text.begin(), text.end(), [](char c) { return c < ' ' || c > '~'; })) return {};
  return text;
}

std::optional<ArrivalTimes> read_arrivals(int lock_fd, const StateFile::Seen& memory) {
  ArrivalTimes times{};
  char buf[record_bytes - holder_width]{};
  const ssize_t n = ::pread(lock_fd, buf, sizeof buf, numbers_at);
  std::array<std::uint64_t, seen_numbers + slot_count()> numbers{};
  bool whole = n == static_cast<ssize_t>(sizeof buf);
  for (std::size_t i = 0; whole && i < numbers.size(); ++i) {
    char* end = nullptr;
    numbers[i] = std::strtoull(buf + i * number_width, &end, 10);
    // Field 2 starts at byte 42, so its line end must be at byte 62; a shorter or longer number
    // rejects the whole record.
    whole = end == buf + i * number_width + number_width - 1 && *end == '\n';
  }
  const auto seen = numbers_of(memory);
  if (whole && std::equal(seen.begin(), seen.end(), numbers.begin())) {
    for (std::size_t i = 0; i < times.size(); ++i) times[i] = static_cast<std::int64_t>(numbers[seen_numbers + i]);
    return times;
  }
  return std::nullopt;
}

// The look must be taken after the memory file was replaced, or the next reader finds no match.
void write_arrivals(int lock_fd, const ArrivalTimes& times, const StateFile::Seen& memory) {
  std::string text;
  char number[number_width + 1];
  auto add = [&](std::uint64_t v) {
    std::snprintf(number, sizeof number, "%020" PRIu64 "\n", v);
    text += number;
  };
  for (std::uint64_t v : numbers_of(memory)) add(v);
  for (std::int64_t t : times) add(static_cast<std::uint64_t>(std::max<std::int64_t>(t, 0)));
  write_at(lock_fd, text.data(), text.size(), numbers_at);
}

}  // namespace instrument
