/*
 * Reads the header and the items of kept lines with scan patterns and turns names into numbers
 * through the shared tables. An item is split into duration, root and rest; the root's row gives
 * the kind, and the kind decides how the rest is looked up. The caller keeps the cursor and calls
 * next_chord_item until it gives none, which ends the line whether the text ran out or an item did
 * not convert.
 */
#include "chord/chord_convert.h"

#include <algorithm>
#include <array>
#include <string>

#include "chord/chord_tables.h"
#include "chord/pattern_scan.h"

namespace chord {

namespace {

constexpr std::string_view header_pattern = " style : %d tempo : %d orch : %s  beats : %d";
// The root stops at the first digit or listed letter, which are those that begin a type, fill or
// orchestra letter: "4-C#m7" gives 4, "C#" and "m7", and "2-Rending" gives 2, "R" and "ending".
constexpr std::string_view item_pattern = " %d-%[^0-9Mamefrobcds]%s";
constexpr int header_values = 4;
constexpr int item_values = 3;
constexpr char flat = 'b';
constexpr char space = ' ';

std::optional<int> root_kind(std::string_view root) {
  for (std::size_t k = 0; k < root_names.size(); ++k) {
    const RootName& r = root_names[k];
    // Both spellings share a row, so "Db" and "C#" are kind 1. The test for an empty spelling
    // keeps an empty root from matching.
    if (root == r.token || (!r.other_spelling.empty() && root == r.other_spelling)) return static_cast<int>(k);
  }
  return std::nullopt;
}

template <std::size_t N>
std::optional<std::size_t> index_of(const std::array<std::string_view, N>& names, std::string_view name) {
  auto it = std::find(names.begin(), names.end(), name);
  if (it == names.end()) return std::nullopt;
  return static_cast<std::size_t>(it - names.begin());
}

std::optional<int> fill_value(std::string_view name) {
  for (const NamedValue& f : fill_names)
    if (f.name == name) return f.value;
  return std::nullopt;
}

// The decimal number a text begins with; 0 when it begins with no digit.
int leading_number(std::string_view text) {
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') break;
    // The cap keeps a long run of digits from overflowing the int.
    n = std::min(n * 10 + (c - '0'), 1000);  // a checked style has at most 99
  }
  return n;
}

std::optional<int> item_value(int kind, std::string_view rest) {
  switch (kind) {
    case kind_fill: return fill_value(rest);
    case kind_orchestra: return orchestra_value(rest);
    case kind_style: return leading_number(rest);
    default: {
      auto type = index_of(chord_types, rest);
      if (!type) return std::nullopt;
      return static_cast<int>(*type);
    }
  }
}

}  // namespace

// The values are added, so "rb" gives 1 + 4 = 5 and an empty text gives 0; one unknown letter
// voids the whole sum.
std::optional<int> orchestra_value(std::string_view letters) {
  int sum = 0;
  for (char c : letters) {
    auto it =
        std::find_if(orch_letters.begin(), orch_letters.end(), [c](const OrchLetter& o) { return o.letter == c; });
    if (it == orch_letters.end()) return std::nullopt;
    sum += it->value;
  }
  return sum;
}

ChordHeader read_chord_header(std::string_view header) {
  ChordHeader h{default_style, default_tempo, 0, default_beats};
  std::string letters;
  int beats = default_beats;
  const std::array<ScanField, 4> fields{field(h.style), field(h.tempo), field(letters), field(beats)};
  // The beats count only when all four values were read; otherwise the default stays.
  if (scan_pattern(header, header_pattern, fields) == header_values) h.beats = beats;
  if (letters.size() > max_header_orch_letters) letters.resize(max_header_orch_letters);
  h.orchestra = orchestra_value(letters).value_or(0);
  return h;
}

std::optional<ChordItem> next_chord_item(std::string_view line, std::size_t& cursor) {
  // A cursor at the end is allowed and finds no item; beyond it substr would throw.
  if (cursor > line.size()) return std::nullopt;
  int duration = 0;
  std::string root, rest;
  const std::array<ScanField, 3> fields{field(duration), field(root), field(rest)};
  if (scan_pattern(line.substr(cursor), item_pattern, fields) < item_values) return std::nullopt;

  // "Bbm7" reads as the root "B" and the rest "bm7": the flat belongs to the root.
  // After "O" a "b" is an orchestra letter.
  if (root != "O" && rest.front() == flat) {
    root += flat;
    rest.erase(0, 1);
  }
  auto kind = root_kind(root);
  // Returns from here on up leave the cursor unmoved, so it passes an item only once that item has
  // converted.
  if (!kind) return std::nullopt;
  auto value = item_value(*kind, rest);
  if (!value) return std::nullopt;

  while (cursor < line.size() && line[cursor] == space) ++cursor;
  while (cursor < line.size() && line[cursor] != space) ++cursor;
  return ChordItem{duration, *kind, *value};
}

}  // namespace chord
