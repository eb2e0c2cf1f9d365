#pragma once
// What every program's main shares: the answer to a host user's --help and
// --version before the options, the usage and help screens, the option loop,
// and the messages written whole before a program goes on or ends.

#include <cstdint>
#include <cstdio>
#include <span>

#include "common/get_option.h"

// The fixed texts of a program.
enum class SlashH { usage, help };  // what the program's own /h shows
struct ProgramTexts {
  const char* name;
  std::span<const char* const> usage;            // written as they are on the error stream; status 1
  std::span<const char* const> help_lines;       // /h (when it shows help) and --help, a line end after each
  std::span<const char* const> host_lines = {};  // what --help adds about the machine the program runs on
  SlashH slash_h = SlashH::help;
  int help_status = 0;  // what /h ends with, as each program has always done
  // The scanner's report of a bad option is followed by a line naming it.
  bool names_bad_option = false;
};

// Writes each text to `stream`, followed by `after_each`, and flushes it; false
// when the stream did not take them.
bool print_texts(std::FILE* stream, std::span<const char* const> texts, const char* after_each);
// Writes "program version" and a line end, and flushes it; false as above.
bool print_version(std::FILE* stream, const char* program);

// Writes each text to `stream`, followed by `after_each`, and ends the program
// with `status`.
[[noreturn]] void print_texts_and_exit(std::FILE* stream, std::span<const char* const> texts, const char* after_each,
                                       int status);

// A formatted message, flushed at once so that it is seen before what follows.
[[gnu::format(printf, 2, 3)]] void say(std::FILE* stream, const char* format, ...);
// A formatted message on the error stream, and the program ends with `status`.
[[noreturn, gnu::format(printf, 2, 3)]] void say_and_exit(int status, const char* format, ...);

// What a host user asks of any program before its options: "--help" or
// "--version", each as a whole argument, whatever the switch character (they win
// over a closing "--" of the "-" switch character), and "-h" when the switch
// character is "/", where it could be no option. Looked for up to an argument
// "--", after which every argument is an operand.
enum class HostRequest { none, help, version };
HostRequest host_request(int argc, char** argv);

// Answers such a request and ends the program with status 0: the help lines and
// then the host lines (each followed by a line end), or "program version", on the
// standard output. Without one it returns, and the options are scanned as ever.
// The host lines are what a program's own help screen, which its /h shows as it
// always did, leaves unsaid about the machine it now runs on.
void answer_host_request(int argc, char** argv, const char* program, std::span<const char* const> help_lines,
                         std::span<const char* const> host_lines = {});

// The start of every run: the option scanner as a freshly loaded program has it,
// then --help and --version answered.
void start_program(int argc, char** argv, const ProgramTexts& texts);

// The usage on the error stream, status 1; /h's screen with its status.
[[noreturn]] void show_usage(const ProgramTexts& texts);
[[noreturn]] void show_slash_h(const ProgramTexts& texts);

// After the scanner's report of an error: "(unknown option /x)", or "(option /i
// needs a value)" for one of `letters` given without its argument.
void name_bad_option(const char* letters);

// The option loop: each option letter of `letters` is handed to `take` (opt_arg
// holds its argument), which gives false for one it does not take; that, and any
// error of the scanner, shows the usage. "h" is /h.
constexpr char slash_h_letter = 'h';
template <typename Take>
void read_options(int argc, char** argv, const char* letters, const ProgramTexts& texts, Take&& take) {
  for (std::int16_t c; (c = get_option(argc, argv, letters)) != option_end;) {
    if (c == slash_h_letter) show_slash_h(texts);
    if (c == option_error && texts.names_bad_option) name_bad_option(letters);
    if (c == option_error || !take(static_cast<char>(c))) show_usage(texts);
  }
}
