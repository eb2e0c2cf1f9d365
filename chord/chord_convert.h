#pragma once
// The chord file's conversion: the header values and the items of a kept line,
// read with scanf-style patterns and looked up in the name tables. It reads
// text that the line check has passed; items that pass the check but do not
// convert end the conversion of their line.

#include <cstddef>
#include <optional>
#include <string_view>

namespace chord {

struct ChordHeader {
  int style;
  int tempo;
  int orchestra;  // the sum of the letters' values
  int beats;      // beats in a measure
};

struct ChordItem {
  int duration;  // in beats; 0 puts the next item at the same time
  int kind;      // the row of root_names: 0..11 a chord, or a ChordKind
  int value;     // chord type index, fill value, orchestra value or style number
  friend bool operator==(const ChordItem&, const ChordItem&) = default;
};

ChordHeader read_chord_header(std::string_view header);

// The next item of `line` at `cursor`, which is moved to the space after it or
// to the end of the line; none when no further item can be read from the line.
std::optional<ChordItem> next_chord_item(std::string_view line, std::size_t& cursor);

// The sum of the letters' values in orch_letters; none when one is not there.
std::optional<int> orchestra_value(std::string_view letters);

}  // namespace chord
