/*
 * Prints a program's fixed texts and answers a host user's request ahead of the normal option
 * scan. host_request only classifies the arguments; answer_host_request acts on the result and
 * comes back to its caller just when there was no request.
 */
#include "common/program_texts.h"

#include <cstring>

#include "platform/dos.h"
#include "platform/program.h"

namespace {
constexpr const char* help_word = "--help";
constexpr const char* version_word = "--version";
constexpr const char* short_help_word = "-h";
constexpr const char* end_of_options_mark = "--";
constexpr char dos_switch_char = '/';
constexpr const char* version = KEZ_VERSION;  // the project's, set where the build names it
constexpr int answered = 0;

bool is(const char* arg, const char* word) { return std::strcmp(arg, word) == 0; }

void print_texts(std::FILE* stream, std::span<const char* const> texts, const char* after_each) {
  for (const char* text : texts) {
    std::fputs(text, stream);
    std::fputs(after_each, stream);
  }
}
}  // namespace

void print_texts_and_exit(std::FILE* stream, std::span<const char* const> texts, const char* after_each, int status) {
  print_texts(stream, texts, after_each);
  // Flushed before the exit call, so that the texts do not depend on what that call does with
  // buffered output.
  std::fflush(stream);
  platform::exit_program(status);
}

HostRequest host_request(int argc, char** argv) {
  const bool dash_h_is_help = platform::dos_switch_char() == dos_switch_char;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const char* arg = argv[i];
    // The first match decides: "--version --help" gives version. With another switch character
    // "-h" is passed over and the scan goes on.
    if (is(arg, help_word) || (dash_h_is_help && is(arg, short_help_word))) return HostRequest::help;
    if (is(arg, version_word)) return HostRequest::version;
    if (is(arg, end_of_options_mark)) break;
  }
  return HostRequest::none;
}

void answer_host_request(int argc, char** argv, const char* program, std::span<const char* const> help_lines,
                         std::span<const char* const> host_lines) {
  switch (host_request(argc, argv)) {
    case HostRequest::help:
      print_texts(platform::std_out(), help_lines, "\n");
      // This call ends the program, so the case needs no break; it is made even when host_lines is
      // empty.
      print_texts_and_exit(platform::std_out(), host_lines, "\n", answered);
    case HostRequest::version: {
      std::FILE* out = platform::std_out();
      std::fprintf(out, "%s %s\n", program, version);
      std::fflush(out);
      platform::exit_program(answered);
    }
    case HostRequest::none: break;
  }
}
