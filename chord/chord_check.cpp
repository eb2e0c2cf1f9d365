/*
 * Checks a chord file line by line, first character by character and then through the converter's
 * own reading of the items, which is counted against the limits of the record. The header flag,
 * the clock and the item count live in one state object that runs on across lines, so the reset
 * comes first, the lines follow in file order and the end check comes last. The first line that is
 * not a comment is taken as the header and sets the clock for the chord lines. A fault found on a
 * line ends the program through a helper that does not return, so the code after a test may rely
 * on it.
 */
#include "chord/chord_check.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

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

// The beats are left out here, so a header without them passes and gets default_beats from
// read_chord_header.
constexpr std::string_view header_check_pattern = " style : %d tempo : %d orch : %s ";
constexpr int header_check_values = 3;
// The texts as ever, then a line end and a second line that says where and why.
constexpr const char* invalid_line_text = "Invalid line %d:\n%s\n%s";
constexpr const char* error_line_text = "Error in line %d:\n%s\n%s";
constexpr const char* no_header_text = "Invalid line 1:\n\n(%s: %s)\n";
constexpr const char* header_form =
    "the first line that is not a comment must be the header \"style : n tempo : n orch : x\"";
constexpr std::string_view marker = " ==>";
constexpr char sharp = '#';
constexpr char flat = 'b';
constexpr char item_dash = '-';
constexpr char lowest_note = 'A';
constexpr char highest_note = 'G';
// Taken from the rows of root_names, so that the check and the conversion go by the same letters.
constexpr char fill_root = root_names[kind_fill].token[0];
constexpr char orchestra_root = root_names[kind_orchestra].token[0];
constexpr char style_root = root_names[kind_style].token[0];

struct CheckState {
  bool header_seen = false;
  ChordClock clock;
  // Counts over the whole file, not per line, since all chord lines fill one bank.
  std::size_t items = 0;
  std::string file_name;
  int file_line = 0;
};
CheckState state;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string quoted(std::string_view text) { return "\"" + std::string(text) + "\""; }

// The second line of a message: the line as a text editor counts it, and why.
std::string where(const std::string& why) {
  // The longest int has 11 characters, which makes 21 with the words around it, so 32 is enough.
  char head[32];
  std::snprintf(head, sizeof head, "(line %d of ", state.file_line);
  return head + visible_text(state.file_name) + ": " + visible_text(why) + ")\n";
}

[[noreturn]] void invalid_line(int number, std::string_view line, const std::string& why) {
  say_and_exit(1, invalid_line_text, number, visible_text(line).c_str(), where(why).c_str());
}

// `bad` is an index into the whole line, comment included, and may not exceed its length, or
// substr throws. The marker goes in front of the bad item: "4-CM 4-X" with `bad` 5 is shown as
// "4-CM  ==>4-X".
[[noreturn]] void error_in_line(int number, std::string_view line, std::size_t bad, const std::string& why) {
  std::string shown(line.substr(0, bad));
  shown += marker;
  shown += line.substr(bad);
  say_and_exit(1, error_line_text, number, visible_text(shown).c_str(), where(why).c_str());
}

// A list of names for a message: "a, b and c".
template <class Names>
std::string listed(const Names& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// The text from `p` to the next space or the end.
std::string_view token_at(std::string_view text, std::size_t p) {
  std::size_t end = text.find(line_space, p);
  return text.substr(p, (end == std::string_view::npos ? text.size() : end) - p);
}

// Past the end this gives a NUL, which is no digit, letter or space, so the scanning loops stop
// there without a bounds test of their own.
char at(std::string_view text, std::size_t p) { return p < text.size() ? text[p] : '\0'; }
bool ends_item(std::string_view text, std::size_t p) { return p >= text.size() || text[p] == line_space; }

// Each check starts on the item's letter and moves `p` past what it accepts.
bool check_chord(std::string_view text, std::size_t& p) {
  ++p;
  if (at(text, p) == sharp || at(text, p) == flat) ++p;
  // The type must match the whole token up to the space. "Bbm7" skips "B" and "b" and compares
  // "m7"; a root alone leaves an empty type, which is in no row and fails.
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
  // One bit for each position in checked_orch_letters: "Orb" sets bits 0 and 1.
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
  // Digits are added only while the value is at most 99, so a long number cannot overflow: "1234"
  // stops growing at 123 and is refused, while p still moves past all its digits.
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
  // Only the count and the letters matter here; style and tempo are read again below.
  if (scan_pattern(checked_text(line), header_check_pattern, fields) < header_check_values)
    invalid_line(number, line, header_form);
  if (!header_letters_valid(letters)) {
    std::vector<std::string> known;
    for (const OrchLetter& o : orch_letters) known.emplace_back(1, o.letter);
    invalid_line(number, line,
                 "the orchestra letters " + quoted(letters) + " are not " + listed(known) + ", each at most once");
  }
  // Read from the kept text, as the bank is built from that, so the ranges are tested on the
  // values that will be stored.
  ChordHeader h = read_chord_header(kept_text(line));
  if (!beats_in_range(h.beats))
    invalid_line(number, line,
                 "beats " + std::to_string(h.beats) + " is out of range: a measure has " + std::to_string(min_beats) +
                     " to " + std::to_string(max_beats) + " beats");
  // The record holds the style in a byte, and the keyboard knows styles up to 99.
  if (h.style < 0 || h.style > max_style_number)
    invalid_line(number, line,
                 "style " + std::to_string(h.style) + " is out of range: a style number is 0 to " +
                     std::to_string(max_style_number));
  // The clock must count in the header's beats before the first chord line, or the limits below
  // would be tested against other measures than those of the bank.
  state.clock = ChordClock{h.beats};
}

// The items as the bank will hold them: the first one that the record has no
// room for, or no time byte for, is marked.
void check_record_limits(std::string_view line, int number) {
  // Turns a position in the kept text into one in the line: in "  4-CM 5-FM" the second item
  // starts at 5 in the kept text and at 7 in the line.
  const std::size_t lead = kept_start(line);
  std::string_view kept = kept_text(line);
  std::size_t cursor = 0;
  for (;;) {
    // Taken before next_chord_item moves the cursor. When only spaces are left it is npos, but
    // then no item comes back and it is not used.
    std::size_t start = kept.find_first_not_of(line_space, cursor);
    auto item = next_chord_item(kept, cursor);
    // Counting stops where the conversion of this line stops, so both arrive at the same number of
    // items.
    if (!item) return;
    const std::string shown = quoted(token_at(kept, start));
    // Tested before the duration, in the order store_items uses; the 97th item is the first one
    // refused.
    if (state.items == max_items)
      error_in_line(
          number, line, lead + start,
          "the item " + shown + " is one too many: a chord bank holds " + std::to_string(max_items) + " items");
    // Applies to the last item of the file as well, because the end marker is placed after its
    // duration.
    if (!state.clock.fits(item->duration))
      error_in_line(number, line, lead + start,
                    "the beat count of " + shown + " is out of range here: the next item must begin within " +
                        std::to_string(max_measure_advance) + " measures");
    state.clock.step(item->duration);
    ++state.items;
  }
}

}  // namespace

void reset_chord_check(std::string_view file_name) {
  // Replaces the whole state, so the next line that is not a comment is read as a header again.
  state = CheckState{};
  state.file_name = file_name;
}

// An empty text passes. Repeats are refused because the values are added up: "rr" would give 2,
// which is the value of "o".
bool header_letters_valid(std::string_view letters) {
  if (letters.size() > max_header_orch_letters) return false;
  for (std::size_t i = 0; i < letters.size(); ++i) {
    if (!orchestra_value(letters.substr(i, 1))) return false;
    if (letters.find(letters[i], i + 1) != std::string_view::npos) return false;
  }
  return true;
}

// Walks the text item by item; each branch leaves p behind what it accepted, and the loop goes on
// from there. Positions count from the start of `text`, leading spaces included, so for
// checked_text they are positions in the line as well.
std::optional<ItemFault> find_item_fault(std::string_view text) {
  std::size_t p = 0;
  while (p < text.size()) {
    while (at(text, p) == line_space) ++p;
    if (p >= text.size()) return std::nullopt;
    const std::size_t start = p;
    // Cut out before p moves on, so that a message can show the item from its count onwards.
    const std::string item = quoted(token_at(text, start));
    const std::string no_item = item + " is no item: an item is a count of beats, \"-\" and a chord or event, as 4-FM";
    if (!is_digit(at(text, p))) return ItemFault{start, no_item};
    ++p;
    // Takes at most two digits. With "100-CM" a third digit is left over, which is reported as a
    // count out of range and not as a missing dash.
    for (int digits = 1; digits < max_duration_digits && is_digit(at(text, p)); ++digits) ++p;
    if (is_digit(at(text, p))) return ItemFault{start, "the beat count of " + item + " is out of range: 0 to 99"};
    if (at(text, p) != item_dash) return ItemFault{start, no_item};
    ++p;
    const std::string what = quoted(token_at(text, p));
    const char c = at(text, p);
    // The roots A to G do not overlap with R, O and S, so the first character alone picks the
    // check.
    if (c >= lowest_note && c <= highest_note) {
      if (!check_chord(text, p))
        return ItemFault{start, "unknown chord type " + what + "; the types are " + listed(chord_types)};
    } else if (c == orchestra_root) {
      if (!check_orchestra(text, p)) {
        std::vector<std::string> letters;
        for (char l : checked_orch_letters) letters.emplace_back(1, l);
        return ItemFault{
            start, "unknown orchestra change " + what + ": its letters are " + listed(letters) + ", each at most once"};
      }
    } else if (c == style_root) {
      if (!check_style(text, p))
        return ItemFault{start, "unknown style change " + what + ": S and a style number from 0 to " +
                                    std::to_string(max_style_number)};
    } else if (c == fill_root) {
      std::vector<std::string_view> names;
      for (const NamedValue& f : fill_names) names.push_back(f.name);
      if (!check_fill(text, p))
        return ItemFault{start, "unknown fill " + what + "; the fills are R and " + listed(names)};
    } else {
      return ItemFault{start, "unknown chord or event " + what +
                                  ": a chord's root is A to G, and R, O and S begin a fill, an orchestra change and a "
                                  "style change"};
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> check_chord_items(std::string_view text) {
  if (auto fault = find_item_fault(text)) return fault->at;
  return std::nullopt;
}

void check_chord_line(std::string_view line, int number, int file_line) {
  // Comments leave before the header test, so they may stand above the header. A blank line is no
  // comment: as the first line it is refused as a header, later it passes with no items.
  if (is_comment_line(line)) return;
  state.file_line = file_line;
  if (!state.header_seen) {
    state.header_seen = true;
    check_header(line, number);
    return;
  }
  // The syntax goes first, since the count of items below relies on text in the form the converter
  // reads.
  if (auto fault = find_item_fault(checked_text(line))) error_in_line(number, line, fault->at, fault->why);
  check_record_limits(line, number);
}

void check_chord_end(int file_lines) {
  // The flag is set by the first line that is not a comment, so without it the file was empty or
  // held only comments.
  if (state.header_seen) return;
  const std::string why = std::string(file_lines ? "no line but comments; " : "empty; ") + header_form;
  say_and_exit(1, no_header_text, visible_text(state.file_name).c_str(), why.c_str());
}

}  // namespace chord
