#pragma once
// What the chord tests share: chord files written into the scratch directory,
// the reading pass run as a program runs it, and the items of a kept line.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "chord/chord_convert.h"
#include "chord/chord_file.h"
#include "tests/support/test_pc.h"

namespace chord_test {

// The help text's example file.
constexpr const char* example_file =
    " ; comments begin with ';' and first non comment line has to be as follows\n"
    " style : 49  tempo : 160  orch : rbc\n"
    " ; use form 'style:n  tempo:n  orch:xxx  beats:n' for non 4/4 meters\n"
    " ; possible chords: M, m, 7, m7, M7, mM7, m7-5, 7SUS4, aug, dim, 6, m6, 7-5\n"
    " ; orchestra settings: r,b,c,o   Rhythm fill patterns: f1, f2, f3, ending\n"
    " 4-FM  2-A#dim 2-Adim 8-G7 8-C7 2-FM 2-Fdim 4-C7 4-Rf1 4-Rf2\n"
    " 4-FM  2-A#dim 2-Adim 8-G7 8-C7 2-FM 2-Fdim 4-C7 4-Rf1 0-Or 8-Rending\n";

inline void write_text(const std::string& path, std::string_view text) {
  test_support::write_file(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

struct Reading {
  int status;       // the reading pass's result, or the exit status it ended with
  std::string err;  // what it said on the error stream
};

// Runs the reading pass over `text` as the file "song.chd" of a fresh machine.
inline Reading read_text(std::string_view text) {
  test_support::TestPc pc(false);
  write_text(pc.path("song.chd"), text);
  int status = pc.run([](int, char**) { return chord::read_chord_file("song.chd", chord::chord_lines); }, {});
  return {status, pc.err()};
}

// Every item the conversion reads from one kept line.
inline std::vector<chord::ChordItem> convert(std::string_view kept) {
  std::vector<chord::ChordItem> items;
  std::size_t cursor = 0;
  while (auto item = chord::next_chord_item(kept, cursor)) items.push_back(*item);
  return items;
}

constexpr std::string_view example_header = " style : 49  tempo : 160  orch : rbc";

}  // namespace chord_test
