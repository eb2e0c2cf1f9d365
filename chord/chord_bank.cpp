/*
 * Turns the kept lines of a chord file into a fixed-size record, packs the record into a
 * system-exclusive message and sends it. The three public functions hand data on through
 * chord_bank and chord_message at the same index, so they have to run in the order build, make,
 * send. One ChordClock carries the time from item to item and across lines. With an index outside
 * 0 to 4 each of them returns without touching the arrays.
 */
#include "chord/chord_bank.h"

#include <span>

#include "chord/chord_convert.h"
#include "chord/chord_tables.h"
#include "chord/chord_timing.h"
#include "driver/paced_send.h"

namespace chord {

std::array<ChordBank, bank_count> chord_bank{};
std::array<ChordMessage, bank_count> chord_message{};

namespace {

constexpr std::size_t message_header = 4;
constexpr std::size_t checksum_at = message_bytes - 2;

bool valid_bank(int bank_index) { return bank_index >= 0 && bank_index < bank_count; }
std::uint8_t low8(int v) { return static_cast<std::uint8_t>(v & 0xFF); }

// Event n lies at bytes 6 + 2n and 7 + 2n, so the end marker after 96 items takes 198 and 199 and
// stays clear of the tempo at 201.
void put_event(ChordBank& bank, std::size_t n, std::uint8_t time, std::uint8_t content) {
  bank[record::events + 2 * n] = time;
  bank[record::events + 2 * n + 1] = content;
}

void store_item(ChordBank& bank, std::size_t n, const ChordClock& clock, const ChordItem& item) {
  std::uint8_t time = clock.time_byte();
  const std::uint8_t flagged = time | event::flag;
  switch (item.kind) {
    case kind_fill: put_event(bank, n, flagged, low8(event::fill | item.value)); break;
    case kind_orchestra: put_event(bank, n, flagged, low8(event::orchestra | item.value)); break;
    case kind_style: put_event(bank, n, flagged, low8(item.value)); break;
    // Am7 has kind 9 and type 3, which gives 0x93; the last root with the last type gives 0xBC,
    // still below the fills at 0xC0.
    default: put_event(bank, n, time, low8((item.kind << event::root_shift) + item.value)); break;
  }
}

// The items of the chord lines, in file order, as far as the record holds them.
std::size_t store_items(ChordBank& bank, const ChordLines& lines, ChordClock& clock) {
  std::size_t n = 0;
  for (std::size_t l = 1; l < lines.count; ++l) {
    std::size_t cursor = 0;
    while (std::optional<ChordItem> item = next_chord_item(lines.text[l], cursor)) {
      // The duration is tested before the item is stored, because the event after it, be it the
      // end marker, needs a time byte too.
      if (n == max_items || !clock.fits(item->duration)) return n;
      store_item(bank, n++, clock, *item);
      clock.step(item->duration);
    }
  }
  return n;
}

}  // namespace

std::size_t build_chord_bank(int bank_index, const ChordLines& lines, std::optional<int> style_override) {
  if (!valid_bank(bank_index)) return 0;
  ChordBank& bank = chord_bank[bank_index];
  // Otherwise events of a longer earlier build would stay behind the new end marker.
  bank.fill(0);
  const ChordHeader header =
      lines.count ? read_chord_header(lines.text[0]) : ChordHeader{default_style, default_tempo, 0, default_beats};
  bank[record::bank] = low8(bank_index);
  bank[record::style] = low8(style_override.value_or(header.style));
  bank[record::orchestra] = low8(header.orchestra);
  bank[record::fixed] = record::fixed_value;
  bank[record::tempo] = low8(header.tempo);

  // The check has refused beats the record cannot hold; this only keeps the
  // division sound for text that was not checked.
  ChordClock clock{beats_in_range(header.beats) ? header.beats : default_beats};
  const std::size_t n = store_items(bank, lines, clock);
  put_event(bank, n, clock.time_byte() | event::flag, event::end_marker);
  return n;
}

void make_chord_message(int bank_index) {
  if (!valid_bank(bank_index)) return;
  const ChordBank& bank = chord_bank[bank_index];
  ChordMessage& m = chord_message[bank_index];
  sysex::put_nibbles(bank, std::span(m).subspan(message_header, 2 * bank_bytes));
  // The checksum is taken over the nibbles, so they must be in place first.
  m[checksum_at] = sysex::nibble_checksum(std::span(m).subspan(message_header, 2 * bank_bytes));
  m[0] = sysex::start;
  m[1] = sysex::yamaha;
  m[2] = sysex::model;
  m[3] = sysex::chord_bank_type;
  m[message_bytes - 1] = sysex::end;
}

void send_chord_message(int bank_index) {
  if (!valid_bank(bank_index)) return;
  send_paced(chord_message[bank_index]);
}

}  // namespace chord
