// What the instrument holds before anything has been stored in it: five voices
// of its own, empty chord banks, no melody and no drummer pattern.

#include <array>
#include <cstdint>

#include "instrument/virtual_instrument.h"

namespace instrument {

namespace {

// One operator of the two-operator FM voice. Total level is an attenuation:
// 0 is the loudest.
struct Operator {
  std::uint8_t multiple, detune, coarse;
  std::uint8_t total_level;
  std::uint8_t scale_low, scale_high, rate_scale;
  std::uint8_t attack, decay1, decay_level, decay2, sustain_rate, release;
  std::uint8_t amp_mod, sine_table;
};

struct Voice {
  Operator modulator, carrier;
  std::uint8_t feedback;
  std::uint8_t vibrato_level, tremolo_level, vibrato_delay;
  bool vibrato, sustain;
};

constexpr std::size_t voice_data_bytes = sysex::data_bytes(voice_section.message_bytes);

// Packs a voice into the data bytes of its message; data byte 0 is its bank.
constexpr std::array<std::uint8_t, voice_data_bytes> voice_data(std::uint8_t bank, const Voice& v) {
  const Operator& m = v.modulator;
  const Operator& c = v.carrier;
  auto u8 = [](unsigned x) { return static_cast<std::uint8_t>(x); };
  std::array<std::uint8_t, voice_data_bytes> d{};
  d[0] = bank;
  d[1] = u8(m.detune << 4 | m.multiple);
  d[2] = u8(c.detune << 4 | c.multiple);
  d[3] = m.total_level;
  d[4] = c.total_level;
  d[5] = u8(m.scale_high << 4 | m.scale_low);
  d[6] = u8(c.scale_high << 4 | c.scale_low);
  d[7] = u8(m.rate_scale << 6 | m.attack);
  d[8] = u8(c.rate_scale << 6 | c.attack);
  d[9] = u8(m.amp_mod << 7 | m.coarse << 6 | m.decay1);
  d[10] = u8(c.amp_mod << 7 | c.coarse << 6 | c.decay1);
  d[11] = u8(m.sine_table << 6 | m.decay2);
  d[12] = u8(c.sine_table << 6 | c.decay2);
  d[13] = u8(m.decay_level << 4 | m.release);
  d[14] = u8(c.decay_level << 4 | c.release);
  d[15] = u8(v.feedback << 3);
  d[16] = u8(v.vibrato_level << 4 | v.tremolo_level);
  d[20] = m.sustain_rate;
  d[21] = c.sustain_rate;
  d[22] = v.vibrato_delay;
  d[23] = u8(v.vibrato << 7 | v.sustain << 6);
  return d;
}

// Each voice as a first-time user of the editor expects its name to sound,
// with a held note about as loud as the others (within 3 dB over its first
// second: -19 to -21 dB RMS of full scale). Levels and times below are for
// middle C, on the family's time base and modulation depth. Sustain Enable is
// off in all five; their Sustain rates are what turning it on gives: the note
// rings on after key-up, as under a held pedal, for up to a few seconds.
//                      mul dt crs  tl  kl kh rs  ar d1r d1l d2r srr rr am sin
constexpr std::array<Voice, 5> factory_voices{{
    // Electric piano: a struck tine, the modulator at 14 times the note,
    // bright for a moment and gone in about a second; the body, a sine,
    // fades over a couple of seconds held (8 dB down after one) and stops
    // within a quarter of a second of key-up.
    {{14, 0, 0, 28, 0, 6, 1, 63, 34, 4, 22, 5, 8, 0, 0},
     {1, 0, 0, 0, 0, 1, 1, 63, 16, 1, 12, 5, 8, 0, 0},
     0,
     0,
     0,
     0,
     false,
     false},
    // Brass: a swell to full level in about 80 ms, the modulator rising a
    // little behind the carrier so that the sound brightens as it grows,
    // with feedback for a sawtooth's row of partials; held while the key is,
    // a light vibrato after 0.7 s.
    {{1, 0, 0, 30, 0, 2, 0, 26, 16, 1, 0, 7, 9, 0, 0},
     {1, 0, 0, 0, 0, 0, 0, 28, 14, 1, 0, 7, 9, 0, 0},
     6,
     2,
     0,
     35,
     true,
     false},
    // Organ: on and off at once, held at full level, odd partials from the
    // modulator at twice the note, a little tremolo.
    {{2, 0, 0, 42, 0, 0, 0, 63, 0, 0, 0, 8, 12, 1, 0},
     {1, 0, 0, 7, 0, 0, 0, 63, 0, 0, 0, 8, 12, 1, 0},
     5,
     0,
     1,
     0,
     false,
     false},
    // Strings: a bowed rise over a third of a second, the modulator slower
    // still so the tone opens as it grows; the two operators detuned a step
    // either way (0.2 Hz apart at middle C), so the partials drift against
    // each other as an ensemble's do; vibrato after half a second; held, and
    // gone half a second after key-up.
    {{1, 1, 0, 38, 0, 0, 0, 21, 0, 0, 0, 5, 7, 0, 0},
     {1, 9, 0, 4, 0, 0, 0, 22, 0, 0, 0, 5, 7, 0, 0},
     6,
     3,
     0,
     25,
     true,
     false},
    // Bass: an octave down, both operators at half the note; a bright pluck
    // that mellows within a quarter of a second, then a decay of about 8 dB
    // a second, damped at key-up.
    {{0, 0, 0, 16, 0, 3, 2, 63, 30, 5, 18, 6, 10, 0, 0},
     {0, 0, 0, 0, 0, 2, 2, 63, 16, 1, 9, 6, 10, 0, 0},
     3,
     0,
     0,
     0,
     false,
     false},
}};

// The record of an empty chord bank: only the end marker in its event list.
constexpr std::size_t chord_data_bytes = sysex::data_bytes(chord_section.message_bytes);
constexpr std::size_t chord_constant_byte = 5;
constexpr std::uint8_t chord_constant = 0x0F;  // present in every bank record
constexpr std::size_t chord_events_offset = 6;
constexpr std::uint8_t end_marker_time = 0x88;  // measure advance 1, beat 0, not a chord
constexpr std::uint8_t end_marker_content = 0xD0;
constexpr std::size_t chord_tempo_byte = 201;
constexpr std::uint8_t default_tempo = 120;

constexpr std::array<std::uint8_t, chord_data_bytes> empty_chord_bank(std::uint8_t bank) {
  std::array<std::uint8_t, chord_data_bytes> d{};
  d[0] = bank;
  d[chord_constant_byte] = chord_constant;
  d[chord_events_offset] = end_marker_time;
  d[chord_events_offset + 1] = end_marker_content;
  d[chord_tempo_byte] = default_tempo;
  return d;
}

// An empty section of the instrument's own format: all data bytes zero.
void frame_empty(DumpImage& memory, const Section& s) {
  std::array<std::uint8_t, sysex::data_bytes(longest_message)> zeros{};
  std::span<std::uint8_t> out(memory.data() + s.offset, s.message_bytes);
  frame_message(s.type, std::span(zeros).first(sysex::data_bytes(s.message_bytes)), out);
}

}  // namespace

DumpImage initial_memory() {
  DumpImage memory{};
  for (std::size_t n = 0; n < voice_section.slots; ++n) {
    auto data = voice_data(static_cast<std::uint8_t>(n), factory_voices[n]);
    frame_message(
        voice_section.type, data,
        std::span(memory).subspan(voice_section.offset + n * voice_section.message_bytes, voice_section.message_bytes));
  }
  frame_empty(memory, melody_section);
  for (std::size_t n = 0; n < chord_section.slots; ++n) {
    auto data = empty_chord_bank(static_cast<std::uint8_t>(n));
    frame_message(
        chord_section.type, data,
        std::span(memory).subspan(chord_section.offset + n * chord_section.message_bytes, chord_section.message_bytes));
  }
  frame_empty(memory, drummer_section);
  return memory;
}

}  // namespace instrument
