#include "chord/chord_check.h"

#include <array>
#include <cstdio>
#include <string>

#include "chord/chord_convert.h"
#include "chord/chord_line.h"
#include "chord/chord_tables.h"
#include "chord/chord_timing.h"
#include "chord/pattern_scan.h"
#include "common/program_main.h"
#include "common/visible_text.h"
#include "platform/dos.h"
#include "platform/program.h"

namespace chord {

namespace {

constexpr std::string_view header_check_pattern = " style : %d tempo : %d orch : %s ";
constexpr int header_check_values = 3;
constexpr const char* invalid_line_text = "Invalid line %d:\n%s";
constexpr const char* error_line_text = "Error in line %d:\n%s\n";
constexpr std::string_view marker = " ==>";
constexpr char sharp = '#';
constexpr char flat = 'b';
constexpr char item_dash = '-';
constexpr char lowest_note = 'A';
constexpr char highest_note = 'G';
constexpr char fill_root = root_names[kind_fill].token[0];
constexpr char orchestra_root = root_names[kind_orchestra].token[0];
constexpr char style_root = root_names[kind_style].token[0];

struct CheckState {
  bool header_seen = false;
  ChordClock clock;
  std::size_t items = 0;
};
CheckState state;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

[[noreturn]] void invalid_line(int number, std::string_view line) {
  say_and_exit(1, invalid_line_text, number, visible_text(line).c_str());
}

[[noreturn]] void error_in_line(int number, std::string_view line, std::size_t bad) {
  std::string shown(line.substr(0, bad));
  shown += marker;
  shown += line.substr(bad);
  say_and_exit(1, error_line_text, number, visible_text(shown).c_str());
}

// The text from `p` to the next space or the end.
std::string_view token_at(std::string_view text, std::size_t p) {
  std::size_t end = text.find(line_space, p);
  return text.substr(p, (end == std::string_view::npos ? text.size() : end) - p);
}

char at(std::string_view text, std::size_t p) { return p < text.size() ? text[p] : '\0'; }
bool ends_item(std::string_view text, std::size_t p) { return p >= text.size() || text[p] == line_space; }

// Each check starts on the item's letter and moves `p` past what it accepts.
bool check_chord(std::string_view text, std::size_t& p) {
  ++p;
  if (at(text, p) == sharp || at(text, p) == flat) ++p;
  std::string_view type = token_at(text, p);
  for (std::string_view name : chord_types) {
    if (type == name) {
      p += type.size();
      return true;
    }
  }
  return false;
}

bool check_orchestra(std::string_view text, std::size_t& p) {
  ++p;
  unsigned seen = 0;
  for (;; ++p) {
    std::size_t i = checked_orch_letters.find(at(text, p));
    if (i == std::string_view::npos) break;
    // A letter given twice would carry into the next letter's bit.
    if (seen & (1u << i)) return false;
    seen |= 1u << i;
  }
  return ends_item(text, p);
}

bool check_style(std::string_view text, std::size_t& p) {
  ++p;
  int value = 0;
  for (; is_digit(at(text, p)); ++p)
    if (value <= max_style_number) value = value * 10 + (text[p] - '0');
  return ends_item(text, p) && value <= max_style_number;
}

// Takes the first fill name the text begins with, and that name only: what
// follows it directly is checked as the next item.
bool check_fill(std::string_view text, std::size_t& p) {
  ++p;
  for (const NamedValue& f : fill_names) {
    if (text.substr(p).starts_with(f.name)) {
      p += f.name.size();
      return true;
    }
  }
  return false;
}

void check_header(std::string_view line, int number) {
  int style = 0, tempo = 0;
  std::string letters;
  const std::array<ScanField, 3> fields{field(style), field(tempo), field(letters)};
  if (scan_pattern(checked_text(line), header_check_pattern, fields) < header_check_values) invalid_line(number, line);
  if (!header_letters_valid(letters)) invalid_line(number, line);
  ChordHeader h = read_chord_header(kept_text(line));
  if (!beats_in_range(h.beats)) invalid_line(number, line);
  state.clock = ChordClock{h.beats};
}

// The items as the bank will hold them: the first one that the record has no
// room for, or no time byte for, is marked.
void check_record_limits(std::string_view line, int number) {
  const std::size_t lead = kept_start(line);
  std::string_view kept = kept_text(line);
  std::size_t cursor = 0;
  for (;;) {
    std::size_t start = kept.find_first_not_of(line_space, cursor);
    auto item = next_chord_item(kept, cursor);
    if (!item) return;
    if (state.items == max_items || !state.clock.fits(item->duration)) error_in_line(number, line, lead + start);
    state.clock.step(item->duration);
    ++state.items;
  }
}

}  // namespace

void reset_chord_check() { state = CheckState{}; }

bool header_letters_valid(std::string_view letters) {
  if (letters.size() > max_header_orch_letters) return false;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (!orchestra_value(letters.substr(i, 1))) return false;
    if (letters.find(letters[i], i + 1) != std::string_view::npos) return false;
  }
  return true;
}

std::optional<std::size_t> check_chord_items(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size()) {
    while (at(text, p) == line_space) ++p;
    if (p >= text.size()) return std::nullopt;
    const std::size_t start = p;
    if (!is_digit(at(text, p))) return start;
    ++p;
    for (int digits = 1; digits < max_duration_digits && is_digit(at(text, p)); ++digits) ++p;
    if (at(text, p) != item_dash) return start;
    ++p;
    const char c = at(text, p);
    bool good = false;
    if (c >= lowest_note && c <= highest_note) good = check_chord(text, p);
    else if (c == orchestra_root) good = check_orchestra(text, p);
    else if (c == style_root) good = check_style(text, p);
    else if (c == fill_root) good = check_fill(text, p);
    if (!good) return start;
  }
  return std::nullopt;
}

void check_chord_line(std::string_view line, int number) {
  if (is_comment_line(line)) return;
  if (!state.header_seen) {
    state.header_seen = true;
    check_header(line, number);
    return;
  }
  if (auto bad = check_chord_items(checked_text(line))) error_in_line(number, line, *bad);
  check_record_limits(line, number);
}

void check_chord_end() {
  if (!state.header_seen) invalid_line(1, "");
}

}  // namespace chord
