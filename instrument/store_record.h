#pragma once
// What the memory's lock file records besides being locked: which program
// holds it, and when each message in the memory arrived at the program that
// stored it. A program whose change waited for the lock stores it only where
// no message that arrived later was stored meanwhile.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "instrument/state_file.h"
#include "instrument/sysex_format.h"

namespace instrument {

// Every slot of every section, in the order of the memory.
constexpr std::size_t slot_count() {
  std::size_t n = 0;
  for (const Section& s : sections) n += s.slots;
  return n;
}
// The slot a message stored at `offset` fills; none for an offset inside no slot.
std::optional<std::size_t> slot_at(std::size_t offset);
// What the user calls the slot: "voice 2", "chord bank 5", "melody".
std::string slot_name(std::size_t slot);

using ArrivalTimes = std::array<std::int64_t, slot_count()>;  // nanoseconds of the host's real time; 0: unknown

// This program's name and process, written by the holder once it has the lock,
// and taken away when it lets go.
void write_holder(int lock_fd);
void clear_holder(int lock_fd);
// "kezdump (process 4711)", or empty when the lock file does not say.
std::string read_holder(int lock_fd);

// The arrival times of the messages in the memory file `memory` as it is now;
// none when the record is not of that file (it was put in place by a copy, by
// a program that records nothing, or there is no record).
std::optional<ArrivalTimes> read_arrivals(int lock_fd, const StateFile::Seen& memory);
// Records `times` as those of the memory file `memory` just written.
void write_arrivals(int lock_fd, const ArrivalTimes& times, const StateFile::Seen& memory);

// The host's real time now, as arrival times are counted.
std::int64_t arrival_now();

}  // namespace instrument
