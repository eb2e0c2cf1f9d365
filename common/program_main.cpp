#include "common/program_main.h"

#include <cstdarg>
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
constexpr int usage_status = 1;

bool is(const char* arg, const char* word) { return std::strcmp(arg, word) == 0; }

bool flushed(std::FILE* stream) { return std::fflush(stream) == 0 && !std::ferror(stream); }
}  // namespace

bool print_texts(std::FILE* stream, std::span<const char* const> texts, const char* after_each) {
  for (const char* text : texts) {
    std::fputs(text, stream);
    std::fputs(after_each, stream);
  }
  return flushed(stream);
}

bool print_version(std::FILE* stream, const char* program) {
  std::fprintf(stream, "%s %s\n", program, version);
  return flushed(stream);
}

void print_texts_and_exit(std::FILE* stream, std::span<const char* const> texts, const char* after_each, int status) {
  (void)print_texts(stream, texts, after_each);
  platform::exit_program(status);
}

namespace {
void say_list(std::FILE* stream, const char* format, std::va_list args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  std::vfprintf(stream, format, args);
#pragma GCC diagnostic pop
  std::fflush(stream);
}
}  // namespace

void say(std::FILE* stream, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  say_list(stream, format, args);
  va_end(args);
}

void say_and_exit(int status, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  say_list(platform::std_err(), format, args);
  va_end(args);
  platform::exit_program(status);
}

HostRequest host_request(int argc, char** argv) {
  const bool dash_h_is_help = platform::dos_switch_char() == dos_switch_char;
  for (int i = 1; i < argc && argv[i]; ++i) {
    const char* arg = argv[i];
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
      (void)print_texts(platform::std_out(), help_lines, "\n");
      print_texts_and_exit(platform::std_out(), host_lines, "\n", answered);
    case HostRequest::version: (void)print_version(platform::std_out(), program); platform::exit_program(answered);
    case HostRequest::none: break;
  }
}

void start_program(int argc, char** argv, const ProgramTexts& texts) {
  get_option_reset();
  answer_host_request(argc, argv, texts.name, texts.help_lines, texts.host_lines);
}

void name_bad_option(const char* letters) {
  if (opt_fault == 0) return;  // a command line too long: the report says it all
  const char mark = platform::dos_switch_char();
  const bool known = opt_fault != ':' && std::strchr(letters, opt_fault);
  if (known) say(platform::std_err(), "(option %c%c needs a value)\n", mark, opt_fault);
  else say(platform::std_err(), "(unknown option %c%c)\n", mark, opt_fault);
}

void show_usage(const ProgramTexts& texts) { print_texts_and_exit(platform::std_err(), texts.usage, "", usage_status); }

void show_slash_h(const ProgramTexts& texts) {
  if (texts.slash_h == SlashH::usage) show_usage(texts);
  print_texts_and_exit(platform::std_out(), texts.help_lines, "\n", texts.help_status);
}
