#pragma once
// What the fuzz targets share: a check that ends the run on a broken promise
// (libFuzzer keeps the input that broke it), and a test PC that lasts the
// whole run, whose scratch directory is where an input becomes a file.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "tests/support/test_pc.h"

namespace fuzz {

// Says which promise broke and where, then aborts.
[[noreturn]] void broken(const char* promise, const char* file, int line);

}  // namespace fuzz

// A reader's promise, checked in every build (not an assert that NDEBUG removes).
#define FUZZ_CHECK(condition, promise) ((condition) ? (void)0 : ::fuzz::broken(promise, __FILE__, __LINE__))

namespace fuzz {

using Input = std::span<const std::uint8_t>;

// The run's test PC, made on first use: a manual clock, a card whose cable goes
// to a scripted peer, and the scratch directory as the working directory.
// Its machine time has no limit.
test_support::TestPc& run_pc();

// Empties what the program wrote on its standard streams so far.
void clear_streams(test_support::TestPc& pc);

// Writes the input as the file `name` of the current directory.
void write_input(const std::string& name, Input input);

}  // namespace fuzz
