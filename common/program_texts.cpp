#include "common/program_texts.h"

#include "platform/program.h"

void print_texts_and_exit(std::FILE* stream, std::span<const char* const> texts, const char* after_each,
                          int status) {
  for (const char* text : texts) {
    std::fputs(text, stream);
    std::fputs(after_each, stream);
  }
  std::fflush(stream);
  platform::exit_program(status);
}
