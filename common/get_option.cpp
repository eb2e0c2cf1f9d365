#include "common/get_option.h"

#include <cstdint>
#include <cstring>
#include <limits>

#include "platform/dos.h"

std::int16_t opt_index = 1;
char* opt_arg = nullptr;
std::int16_t opt_report = 1;
char opt_fault = 0;

namespace {
char* scan_position = nullptr;
char switch_char = 0;  // asked of DOS on the first call
constexpr char takes_argument = ':';
constexpr const char* report_text = "get command line option";
constexpr char path_separator = '/';
constexpr const char* end_of_options_mark = "--";
// opt_index is 16 bits wide and reaches argc: a longer command line would wrap
// it and read outside argv.
constexpr int most_arguments = std::numeric_limits<std::int16_t>::max();

std::int16_t end_of_options() {
  scan_position = nullptr;
  opt_arg = nullptr;
  return option_end;
}

std::int16_t option_fault(char option, int error = platform::dos_error::invalid_argument) {
  opt_arg = nullptr;
  opt_fault = option;
  platform::set_dos_errno(error);
  if (opt_report) platform::dos_perror(report_text);
  return option_error;
}
}  // namespace

std::int16_t get_option(int argc, char** argv, const char* options) {
  if (!switch_char) switch_char = platform::dos_switch_char();
  if (argc > most_arguments) return option_fault(0, platform::dos_error::arg_list_too_big);
  if (opt_index >= argc) return end_of_options();

  if (!scan_position) {
    char* arg = argv[opt_index];
    if (!arg) return end_of_options();
    // "--" closes the options whatever the switch character, as "//" does.
    if (std::strcmp(arg, end_of_options_mark) == 0) {
      ++opt_index;
      return end_of_options();
    }
    if (arg[0] != switch_char) return end_of_options();
    if (arg[1] == switch_char) {  // a doubled switch character closes the options
      ++opt_index;
      return end_of_options();
    }
    // No option holds a "/": "/home/me/x.kez" is a host path, the operand.
    if (switch_char == path_separator && std::strchr(arg + 1, path_separator)) return end_of_options();
    scan_position = arg + 1;
  }

  char c = *scan_position++;
  if (c == '\0') {  // the switch character alone
    ++opt_index;
    return end_of_options();
  }
  const char* spec = c == takes_argument ? nullptr : std::strchr(options, c);
  if (!spec) return option_fault(c);

  if (spec[1] == takes_argument) {
    ++opt_index;
    if (*scan_position != '\0') {
      opt_arg = scan_position;
    } else if (opt_index < argc) {
      opt_arg = argv[opt_index];
      ++opt_index;
    } else {
      return option_fault(c);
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
  opt_fault = 0;
  scan_position = nullptr;
  switch_char = 0;
}
