#pragma once
// The command-line option scanner of all three programs: single-letter options
// behind the DOS switch character instead of a fixed "-". Beside the DOS rules:
// "--" ends the options whatever the switch character, and with "/" as the
// switch character an argument that holds a further "/" is a host path, the
// operand. A command line longer than opt_index can count is an error.

#include <cstdint>

// The option just scanned and where the scan stands.
extern std::int16_t opt_index;   // argument being scanned; after the end, the first operand
extern char* opt_arg;            // the argument of the option just returned, or null
extern std::int16_t opt_report;  // non-zero: errors are reported on the error stream
// After an error, the option character it was about (one not in the option
// string, or one whose argument is missing), or 0 for a command line too long.
extern char opt_fault;

constexpr std::int16_t option_end = -1;
constexpr std::int16_t option_error = '?';

// An option letter, "?" for an error, or -1 at the end of the options.
std::int16_t get_option(int argc, char** argv, const char* options);

// A run begins with the scanner as a freshly loaded program has it.
void get_option_reset();
