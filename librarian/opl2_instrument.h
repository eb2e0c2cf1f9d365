#pragma once
// A two-operator instrument of the PC sound cards' OPL2 chip, as its eleven
// registers, and its conversion to a voice of this keyboard: each parameter to
// the keyboard's nearest in what it does (ratio, dB, seconds), and a mark for
// each thing that cannot be carried over.

#include <cstdint>
#include <string>
#include <vector>

#include "instrument/fm/voice_params.h"

namespace librarian {

struct Opl2Operator {
  std::uint8_t characteristic = 0;   // 0x20: AM, VIB, EGT, KSR, MULT
  std::uint8_t scale_level = 0;      // 0x40: KSL, TL
  std::uint8_t attack_decay = 0;     // 0x60: AR, DR
  std::uint8_t sustain_release = 0;  // 0x80: SL, RR
  std::uint8_t wave = 0;             // 0xE0: wave select
  friend bool operator==(const Opl2Operator&, const Opl2Operator&) = default;
};

struct Opl2Instrument {
  Opl2Operator modulator, carrier;
  std::uint8_t feedback_connection = 0;  // 0xC0: FB, CON (bits 5-4, the OPL3's outputs, are not the instrument's)
  int note_offset = 0;                   // semitones added to the played note (OP2)
  bool percussion = false;               // a drum entry of its bank
  int percussion_key = 0;                // its General MIDI key, when known (OP2)
  bool fixed_pitch = false;              // plays one note whatever the key (OP2)
  int fixed_note = 0;
  bool second_voice = false;  // a double-voice OP2 entry: only the first is taken
  friend bool operator==(const Opl2Instrument&, const Opl2Instrument&) = default;
};

// The keyboard voice nearest the instrument, and the marks of what it lacks.
struct Conversion {
  instrument::VoiceData data{};
  std::vector<std::string> marks;
};
Conversion convert_opl2(const Opl2Instrument& instrument);

// Times on the OPL2's own time base in the octave above middle C (block 4),
// in seconds: the attack from silence to full level, and 96 dB of decay, for a
// 4-bit rate and KSR. Rate 0 never moves (infinity); attack 15 is instant (0).
double opl2_attack_time(int rate, bool ksr);
double opl2_decay_time(int rate, bool ksr);

}  // namespace librarian
