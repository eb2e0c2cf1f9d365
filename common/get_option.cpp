#include "common/get_option.h"

#include <cstring>

#include "platform/dos.h"

std::int16_t opt_index = 1;
char* opt_arg = nullptr;
std::int16_t opt_report = 1;

namespace {
char* scan_position = nullptr;
char switch_char = 0;  // asked of DOS on the first call
constexpr char takes_argument = ':';
constexpr const char* report_text = "get command line option";

std::int16_t end_of_options() {
  scan_position = nullptr;
  opt_arg = nullptr;
  return option_end;
}

std::int16_t option_fault() {
  opt_arg = nullptr;
  platform::set_dos_errno(platform::dos_error::invalid_argument);
  if (opt_report) platform::dos_perror(report_text);
  return option_error;
}
}  // namespace

std::int16_t get_option(int argc, char** argv, const char* options) {
  if (!switch_char) switch_char = platform::dos_switch_char();
  if (opt_index >= argc) return end_of_options();

  if (!scan_position) {
    char* arg = argv[opt_index];
    if (!arg || arg[0] != switch_char) return end_of_options();
    if (arg[1] == switch_char) {  // a doubled switch character closes the options
      ++opt_index;
      return end_of_options();
    }
    scan_position = arg + 1;
  }

  char c = *scan_position++;
  if (c == '\0') {  // the switch character alone
    ++opt_index;
    return end_of_options();
  }
  const char* spec = c == takes_argument ? nullptr : std::strchr(options, c);
  if (!spec) return option_fault();

  if (spec[1] == takes_argument) {
    ++opt_index;
    if (*scan_position != '\0') {
      opt_arg = scan_position;
    } else if (opt_index < argc) {
      opt_arg = argv[opt_index];
      ++opt_index;
    } else {
      return option_fault();
    }
    scan_position = nullptr;
    return static_cast<unsigned char>(c);
  }

  if (*scan_position == '\0') {
    ++opt_index;
    scan_position = nullptr;
  }
  opt_arg = nullptr;
  return static_cast<unsigned char>(c);
}

void get_option_reset() {
  opt_index = 1;
  opt_arg = nullptr;
  opt_report = 1;
  scan_position = nullptr;
  switch_char = 0;
}
