#pragma once
// The instrument's memory on the host: one file of exactly one full dump,
// always replaced whole so that a crash leaves the old memory or the new one,
// never half of each.

#include <string>

#include "instrument/sysex_format.h"

namespace instrument {

enum class StateRead { loaded, missing, failed };

// Reads the file into `memory`. `missing` leaves `memory` alone; `failed` sets
// `error` (a file of another size, or one that cannot be read) and leaves
// `memory` alone.
StateRead read_state(const std::string& path, DumpImage& memory, std::string& error);

// Writes `memory` to a temporary file beside `path`, syncs it and renames it
// over `path`, creating the directory first when there is none. False with
// `error` set when any step fails; `path` is then as it was.
bool write_state(const std::string& path, const DumpImage& memory, std::string& error);

}  // namespace instrument
