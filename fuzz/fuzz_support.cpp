/*
 * Aborts the run at the first broken promise, and keeps one test PC alive from input to input, so
 * whatever one input leaves on its streams stays until it is cleared.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace fuzz {

void broken(const char* promise, const char* file, int line) {
  std::fprintf(stderr, "\n%s:%d: broken promise: %s\n", file, line, promise);
  std::fflush(stderr);
  std::abort();
}

test_support::TestPc& run_pc() {
  static test_support::TestPc& pc = [&]() -> test_support::TestPc& {
    static test_support::TestPc p;
    // A run's machine time adds up over millions of inputs; a hang is the fuzzer's timeout.
    p.machine().set_time_limit(platform::never);
    return p;
  }();
  return pc;
}

void clear_streams(test_support::TestPc& pc) {
  for (std::FILE* f : {pc.machine().out, pc.machine().err}) {
    // Flushed before the cut, or text still buffered would land in the emptied file; the rewind
    // makes the next write start at offset 0.
    std::fflush(f);
    if (ftruncate(fileno(f), 0) != 0) broken("a captured stream can be emptied", __FILE__, __LINE__);
    std::rewind(f);
  }
}

void write_input(const std::string& name, Input input) {
  test_support::write_file(name, std::vector<std::uint8_t>(input.begin(), input.end()));
}

}  // namespace fuzz
