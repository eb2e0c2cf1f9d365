#pragma once
// The name tables of the chord file language and the limits of a chord bank.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace chord {

// Item kinds: 0..11 a chord on that note, then the three kinds of event.
enum ChordKind : int {
  kind_fill = 12,
  kind_orchestra = 13,
  kind_style = 14,
};

struct RootName {
  std::string_view token;
  std::string_view other_spelling;  // empty: none
};

// Tried in this order; the row is the item's kind.
constexpr std::array<RootName, 15> root_names{{
    {"C", ""},
    {"C#", "Db"},
    {"D", ""},
    {"D#", "Eb"},
    {"E", ""},
    {"F", ""},
    {"F#", "Gb"},
    {"G", ""},
    {"G#", "Ab"},
    {"A", ""},
    {"A#", "Bb"},
    {"B", ""},
    {"R", ""},
    {"O", ""},
    {"S", ""},
}};

// The index is the chord's type in its content byte. Case-sensitive.
constexpr std::array<std::string_view, 13> chord_types{
    "M", "m", "7", "m7", "M7", "mM7", "m7-5", "7SUS4", "aug", "dim", "6", "m6", "7-5",
};

struct NamedValue {
  std::string_view name;
  int value;
};

// Rhythm fills, tried in this order.
constexpr std::array<NamedValue, 5> fill_names{{
    {"f1", 1},
    {"f2", 2},
    {"f3", 4},
    {"ending", 8},
    {"stop", 16},
}};

struct OrchLetter {
  char letter;
  int value;
};

// The orchestra letters the conversion knows; each is one bit.
constexpr std::array<OrchLetter, 5> orch_letters{{
    {'r', 1},
    {'o', 2},
    {'b', 4},
    {'c', 8},
    {'d', 16},
}};
// The letters the item check takes in a chord line.
constexpr std::string_view checked_orch_letters = "rbco";

// --- the file
constexpr std::size_t max_line_chars = 130;  // before the line end
constexpr std::size_t max_lines = 99;        // non-comment lines, the header included
constexpr char comment_mark = ';';
constexpr std::size_t max_header_orch_letters = 8;
// The most bytes a chord file may have. Its 99 kept lines take at most 13068
// (130 characters and CR LF each) for its 96 items; five times that leaves
// room for any comments a song is given. No real file reaches it.
constexpr std::size_t max_file_bytes = 64 * 1024;

// --- the header's values when it does not give them
constexpr int default_style = 0;
constexpr int default_tempo = 100;
constexpr int default_beats = 4;

// --- the bank record: a beat has 3 bits and a measure advance 4
constexpr int min_beats = 1;
constexpr int max_beats = 8;
constexpr int max_measure_advance = 15;
constexpr std::size_t max_items = 96;  // and the end marker makes 97 events
constexpr int max_style_number = 99;
constexpr int max_duration_digits = 2;

}  // namespace chord
