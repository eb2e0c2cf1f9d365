// The chord file's reading pass, line check and conversion on any file. A file
// is either refused with a message and status 1, or it is read whole and
// everything in it fits the bank: every item the conversion finds is stored,
// each event's time is within its bits, the record ends with its end marker,
// and the message framed from it is one the keyboard stores in that bank.

#include <span>

#include "chord/chord_bank.h"
#include "chord/chord_convert.h"
#include "chord/chord_file.h"
#include "chord/chord_line.h"
#include "fuzz/fuzz_support.h"
#include "instrument/sysex_format.h"
#include "platform/program.h"

namespace {

using namespace chord;

constexpr const char* file_name = "fuzz.chd";
constexpr std::uint8_t beat_mask = 0x07;
constexpr std::uint8_t chord_content_end = event::fill;  // a chord's content is below the events' forms

bool refused_with_message(test_support::TestPc& pc) {
  try {
    FUZZ_CHECK(read_chord_file(file_name, chord_lines) == 0, "a file that exists is read");
    return false;
  } catch (const platform::ProgramExit& e) {
    FUZZ_CHECK(e.status == 1, "a refused file ends the program with status 1");
    FUZZ_CHECK(!pc.err().empty(), "a refused file is said on the error stream");
    return true;
  }
}

void check_lines(const ChordLines& lines) {
  FUZZ_CHECK(lines.count >= 1 && lines.count <= max_lines,
             "a read file has a header and at most the lines a bank takes");
  for (std::size_t l = 0; l < lines.count; ++l) {
    const std::string& t = lines.text[l];
    FUZZ_CHECK(t.size() <= max_line_chars, "a kept line is no longer than a line may be");
    FUZZ_CHECK(t.find(comment_mark) == std::string::npos && kept_start(t) == 0, "a kept line is its kept text");
  }
}

// What the conversion reads from the chord lines, item by item.
std::size_t items_in(const ChordLines& lines) {
  std::size_t n = 0;
  for (std::size_t l = 1; l < lines.count; ++l)
    for (std::size_t cursor = 0; next_chord_item(lines.text[l], cursor);) ++n;
  return n;
}

void check_bank(int b, std::size_t stored, int beats) {
  const ChordBank& bank = chord_bank[b];
  FUZZ_CHECK(bank[record::bank] == b && bank[record::fixed] == record::fixed_value, "the record names its bank");
  for (std::size_t n = 0; n <= stored; ++n) {
    const std::uint8_t time = bank[record::events + 2 * n];
    const std::uint8_t content = bank[record::events + 2 * n + 1];
    FUZZ_CHECK((time & beat_mask) < beats, "an event falls on a beat of the measure");
    if (!(time & event::flag)) FUZZ_CHECK(content < chord_content_end, "a chord's content is no event's form");
  }
  FUZZ_CHECK(bank[record::events + 2 * stored] & event::flag, "the end marker's time byte is flagged");
  FUZZ_CHECK(bank[record::events + 2 * stored + 1] == event::end_marker, "a stored record ends with its marker");

  make_chord_message(b);
  const ChordMessage& m = chord_message[b];
  const auto placed = instrument::place_message(std::span<const std::uint8_t>(m));
  FUZZ_CHECK(placed == instrument::chord_section.offset + static_cast<std::size_t>(b) * message_bytes,
             "the keyboard stores the message in its bank");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test_support::TestPc& pc = fuzz::run_pc();
  fuzz::clear_streams(pc);
  fuzz::write_input(file_name, {data, size});
  if (refused_with_message(pc)) return 0;

  check_lines(chord_lines);
  const int b = static_cast<int>(size % bank_count);
  const std::size_t stored = build_chord_bank(b, chord_lines, std::nullopt);
  FUZZ_CHECK(stored == items_in(chord_lines), "every item of a checked file is stored");
  FUZZ_CHECK(stored <= max_items, "the record holds the items");
  check_bank(b, stored, read_chord_header(chord_lines.text[0]).beats);
  return 0;
}
