// The option scanner on any command line: the first byte picks a program's
// option letters and the switch character, the rest is the arguments, split
// at NUL bytes. The scan always ends, and stays at the operand it ended on;
// every result is one of the program's letters, an error or the end; an
// option's argument is text of the command line; the index never leaves the
// command line.

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "common/get_option.h"
#include "fuzz/fuzz_support.h"
#include "platform/dos.h"

namespace {

// The three programs' option letters.
constexpr std::array<const char*, 3> option_sets{"a:i:vmcdth", "b:a:i:s:h", "i:a:pth"};
constexpr std::array<char, 2> switch_chars{'/', '-'};

// Where `p` lies in the text of the arguments after the program name, or false.
bool inside_arguments(const char* p, const std::vector<char*>& argv) {
  for (std::size_t i = 1; i + 1 < argv.size(); ++i)
    if (p >= argv[i] && p <= argv[i] + std::strlen(argv[i])) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  test_support::TestPc& pc = fuzz::run_pc();
  fuzz::clear_streams(pc);
  const char* options = option_sets[data[0] % option_sets.size()];
  platform::set_switch_char(switch_chars[(data[0] / option_sets.size()) % switch_chars.size()]);

  // Each argument its own allocation, so that a read past its end is seen.
  std::vector<std::vector<char>> args{{'k', 'e', 'z', '\0'}};
  args.emplace_back();
  for (std::size_t i = 1; i < size; ++i) {
    if (data[i] == '\0') {
      args.back().push_back('\0');
      args.emplace_back();
    } else {
      args.back().push_back(static_cast<char>(data[i]));
    }
  }
  args.back().push_back('\0');
  std::vector<char*> argv;
  for (std::vector<char>& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(args.size());

  get_option_reset();
  // Each call takes at least one character or one argument.
  const std::size_t most_calls = size + args.size() + 1;
  bool ended = false;
  for (std::size_t call = 0; call <= most_calls && !ended; ++call) {
    const std::int16_t c = get_option(argc, argv.data(), options);
    FUZZ_CHECK(opt_index >= 1 && opt_index <= argc, "the index stays on the command line");
    if (c == option_end) {
      ended = true;
    } else if (c == option_error) {
      FUZZ_CHECK(opt_arg == nullptr, "an error has no argument");
      FUZZ_CHECK(!pc.err().empty(), "an error is reported");
    } else {
      const char* spec = c > 0 && c != ':' ? std::strchr(options, c) : nullptr;
      FUZZ_CHECK(spec != nullptr, "a result is one of the program's letters");
      if (spec[1] == ':')
        FUZZ_CHECK(opt_arg && inside_arguments(opt_arg, argv), "an option's argument is text of the command line");
      else FUZZ_CHECK(opt_arg == nullptr, "a plain option has no argument");
    }
  }
  FUZZ_CHECK(ended, "the scan ends");
  // Ended at an operand (one that begins with neither the switch character nor
  // the "-" of "--") or at the end of the line, the scan stays there.
  const std::int16_t first_operand = opt_index;
  const char first = first_operand < argc ? argv[first_operand][0] : '\0';
  if (first != platform::dos_switch_char() && first != '-')
    FUZZ_CHECK(get_option(argc, argv.data(), options) == option_end && opt_index == first_operand,
               "the end at an operand stays the end");
  return 0;
}
