// The virtual keyboard's memory loader on any file, and on the same bytes in
// memory. A file is taken as memory only when it is a whole dump, and then
// byte for byte; any other file is refused with a reason, and the memory is
// left as it was (the instrument's initial memory).

#include <algorithm>

#include "fuzz/fuzz_support.h"
#include "instrument/state_file.h"
#include "instrument/virtual_instrument.h"

namespace {

using namespace instrument;

constexpr const char* file_name = "memory.syx";
constexpr std::uint8_t untouched = 0x5A;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::run_pc();
  fuzz::write_input(file_name, {data, size});
  const bool whole_dump = size == dump_bytes;

  DumpImage memory;
  memory.fill(untouched);
  std::string error;
  const StateRead read = read_state(file_name, memory, error);
  FUZZ_CHECK(read != StateRead::missing, "a file that is there is read or refused");
  if (read == StateRead::loaded) {
    FUZZ_CHECK(whole_dump && std::equal(memory.begin(), memory.end(), data), "memory is a whole dump, byte for byte");
  } else {
    FUZZ_CHECK(!error.empty(), "a refused file is refused with a reason");
    FUZZ_CHECK(std::all_of(memory.begin(), memory.end(), [](std::uint8_t b) { return b == untouched; }),
               "a refused file leaves the memory alone");
  }

  DumpImage parsed;
  parsed.fill(untouched);
  std::string parse_error;
  FUZZ_CHECK(parse_state({data, size}, parsed, parse_error) == read && parsed == memory,
             "the bytes are taken as the file is");

  VirtualInstrument keyboard(file_name);
  std::string load_error;
  const bool loaded = keyboard.load(load_error);
  FUZZ_CHECK(loaded == (read == StateRead::loaded), "the instrument takes the file as the loader does");
  FUZZ_CHECK(loaded ? keyboard.memory() == memory : keyboard.memory() == initial_memory() && !load_error.empty(),
             "a refused file leaves the instrument its initial memory, and says why");
  return 0;
}
