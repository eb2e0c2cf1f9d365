#include "chord/chord_file.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "chord/chord_check.h"
#include "chord/chord_line.h"
#include "common/program_main.h"
#include "common/visible_text.h"
#include "platform/dos.h"
#include "platform/program.h"

namespace chord {

ChordLines chord_lines;

namespace {

constexpr const char* too_long_text = "Line %d is longer than %zu characters\n";
constexpr const char* not_text_text =
    "%s is not a chord file: line %d holds control characters (a chord file is plain text)\n";
constexpr const char* too_many_text = "Too many lines: at most %zu besides comments\n";
constexpr const char* too_big_text =
    "%s is longer than any chord file: more than %zu bytes (a chord file holds at most %zu items)\n";
constexpr int line_feed = '\n';
constexpr char carriage_return = '\r';
constexpr int dos_end_of_file = 0x1A;  // Ctrl-Z

struct CloseFile {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

struct Line {
  std::string text;    // at most max_line_chars + 1 characters of it
  std::size_t length;  // of the whole line, line end removed
  bool control;        // holds a control character other than tab: no text
};

// One line of DOS text: it ends at LF, and a CR before the LF is part of the
// line end. Only what could be a good line is stored, however long it is.
// `left` counts down the bytes the file may still hold.
std::optional<Line> read_line(std::FILE* f, std::size_t& left) {
  Line line{{}, 0, false};
  int c = 0;
  int last = 0;
  bool any = false;
  while (left > 0 && (c = std::getc(f)) != EOF) {
    --left;
    if (c == dos_end_of_file) {
      // DOS text ends at Ctrl-Z, which its editors often leave at the end.
      std::fseek(f, 0, SEEK_END);
      break;
    }
    any = true;
    if (c == line_feed) break;
    // A CR is part of the line end only right before the LF.
    if (last == carriage_return || (c != carriage_return && is_control_character(static_cast<char>(c))))
      line.control = true;
    if (line.text.size() <= max_line_chars) line.text += static_cast<char>(c);
    ++line.length;
    last = c;
  }
  if (!any) return std::nullopt;
  if (c == line_feed && last == carriage_return) {
    if (line.length <= line.text.size()) line.text.pop_back();
    --line.length;
  } else if (last == carriage_return) {
    line.control = true;
  }
  return line;
}

// A binary file (a bank, a dump, a program) is said to be one, and none of its
// bytes reach the terminal.
[[noreturn]] void not_a_chord_file(const char* name, int file_line) {
  say_and_exit(1, not_text_text, visible_text(name).c_str(), file_line);
}

[[noreturn]] void line_too_long(int number) { say_and_exit(1, too_long_text, number, max_line_chars); }

[[noreturn]] void too_big(const char* name) {
  say_and_exit(1, too_big_text, visible_text(name).c_str(), max_file_bytes, max_items);
}

[[noreturn]] void not_a_file(const char* name, const std::string& kind) {
  say_and_exit(1, "%s\n", visible_text(platform::not_a_file_text(name, kind)).c_str());
}

[[noreturn]] void too_many_lines() { say_and_exit(1, too_many_text, max_lines); }

}  // namespace

int read_chord_file(const char* name, ChordLines& lines) {
  std::string kind;
  File f(platform::dos_open_regular(name, kind));
  if (!kind.empty()) not_a_file(name, kind);
  if (!f) return 1;
  // A file far past any chord file (a sparse one, one that grows) is refused
  // by its size before it is read, and by what was read should it grow.
  if (std::fseek(f.get(), 0, SEEK_END) == 0) {
    const long size = std::ftell(f.get());
    if (size > static_cast<long>(max_file_bytes)) too_big(name);
    std::rewind(f.get());
  }
  reset_chord_check(name);
  lines.count = 0;
  int file_line = 0;  // as a text editor counts them, comments included
  std::size_t left = max_file_bytes + 1;
  while (std::optional<Line> line = read_line(f.get(), left)) {
    if (left == 0) too_big(name);
    platform::check_stop_request();  // a signal ends the program here as anywhere else
    ++file_line;
    if (line->control) not_a_chord_file(name, file_line);
    const int number = static_cast<int>(lines.count) + 1;
    const bool comment = is_comment_line(line->text);
    // A comment is never kept, so it may be as long as its writer likes.
    if (!comment && line->length > max_line_chars) line_too_long(number);
    if (!comment && lines.count == max_lines) too_many_lines();
    check_chord_line(line->text, number, file_line);
    if (!comment) lines.text[lines.count++] = std::string(kept_text(line->text));
  }
  if (std::ferror(f.get())) return 1;
  check_chord_end(file_line);
  return 0;
}

}  // namespace chord
