#pragma once
// Where the events of a chord bank fall: each event's time byte holds the
// number of measure starts passed since the event before (4 bits) and the beat
// inside the measure (3 bits).

#include <cstdint>

#include "chord/chord_tables.h"

namespace chord {

struct ChordClock {
  int beats = default_beats;  // min_beats..max_beats
  int measure_advance = 1;    // the first event always has 1
  int beat = 0;

  std::uint8_t time_byte() const { return static_cast<std::uint8_t>(measure_advance * 8 + beat); }
  // An item of `duration` starting now leaves the next event's measure advance
  // within its 4 bits.
  bool fits(int duration) const { return duration >= 0 && duration < (max_measure_advance + 1) * beats - beat; }
  void step(int duration) {
    int t = beat + duration;
    measure_advance = t / beats;
    beat = t - measure_advance * beats;
  }
};

constexpr bool beats_in_range(int beats) { return beats >= min_beats && beats <= max_beats; }

}  // namespace chord
