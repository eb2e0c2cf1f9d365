#pragma once
// The parameters of one FM voice as the instrument reads them out of the 33
// data bytes of a voice message. The instrument keeps its own placement table,
// so that it hears what the programs send rather than what they meant.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace instrument {

constexpr std::size_t voice_data_size = 33;
using VoiceData = std::array<std::uint8_t, voice_data_size>;

// Where one parameter lives: its data byte, the bits above it (from bit 7
// down) and its width.
struct VoiceField {
  std::string_view key;
  std::uint8_t byte, bits_above, width;
};

// The 36 sound parameters in the order of the voice record; the bank number in
// data byte 0 is not one of them.
// clang-format off
enum class VoiceParam : std::uint8_t {
  mdt1, mmul, cdt1, cmul, mtl, ctl, mlkh, mlkl, clkh, clkl, mrks, mar, crks, car, mamen, mdt2, md1r, camen,
  cdt2, cd1r, msin, md2r, csin, cd2r, md1l, mrr, cd1l, crr, fb, pms, ams, msrr, csrr, vdt, v, s,
};
// clang-format on
constexpr std::size_t voice_param_count = 36;

// clang-format off
constexpr std::array<VoiceField, voice_param_count> voice_fields{{
    {"mdt1", 1, 0, 4},  {"mmul", 1, 4, 4},  {"cdt1", 2, 0, 4},  {"cmul", 2, 4, 4},  {"mtl", 3, 1, 7},
    {"ctl", 4, 1, 7},   {"mlkh", 5, 0, 4},  {"mlkl", 5, 4, 4},  {"clkh", 6, 0, 4},  {"clkl", 6, 4, 4},
    {"mrks", 7, 0, 2},  {"mar", 7, 2, 6},   {"crks", 8, 0, 2},  {"car", 8, 2, 6},   {"mamen", 9, 0, 1},
    {"mdt2", 9, 1, 1},  {"md1r", 9, 2, 6},  {"camen", 10, 0, 1}, {"cdt2", 10, 1, 1}, {"cd1r", 10, 2, 6},
    {"msin", 11, 0, 2}, {"md2r", 11, 2, 6}, {"csin", 12, 0, 2}, {"cd2r", 12, 2, 6}, {"md1l", 13, 0, 4},
    {"mrr", 13, 4, 4},  {"cd1l", 14, 0, 4}, {"crr", 14, 4, 4},  {"fb", 15, 2, 3},   {"pms", 16, 1, 3},
    {"ams", 16, 6, 2},  {"msrr", 20, 4, 4}, {"csrr", 21, 4, 4}, {"vdt", 22, 1, 7},  {"v", 23, 0, 1},
    {"s", 23, 1, 1},
}};
// clang-format on

constexpr const VoiceField& field_of(VoiceParam p) { return voice_fields[static_cast<std::size_t>(p)]; }

// The stored value of a parameter (total levels are attenuations: 0 is loudest).
std::uint8_t field_value(const VoiceData& data, VoiceParam p);
// Writes a stored value into its bits, cut to its width; other bits keep
// theirs. For tests and tools that build voices.
void set_field(VoiceData& data, VoiceParam p, std::uint8_t value);

// One operator's stored values.
struct OperatorParams {
  std::uint8_t multiple = 1;                   // 0 is one half
  std::uint8_t detune = 0;                     // detune 1: bit 3 the sign, bits 2..0 the size
  bool coarse = false;                         // detune 2
  std::uint8_t total_level = 0;                // attenuation in 0.75 dB steps
  std::uint8_t scale_low = 0, scale_high = 0;  // key level scaling below / above the middle
  std::uint8_t rate_scale = 0;
  std::uint8_t attack = 0, decay1 = 0, decay2 = 0;  // 6-bit rates
  std::uint8_t decay1_level = 0;                    // 3 dB steps
  std::uint8_t release = 0, sustain_release = 0;    // 4-bit rates
  bool amp_mod = false;
  std::uint8_t wave = 0;
  friend bool operator==(const OperatorParams&, const OperatorParams&) = default;
};

struct FmVoice {
  OperatorParams modulator, carrier;
  std::uint8_t feedback = 0;
  std::uint8_t vibrato_depth = 0, tremolo_depth = 0;
  std::uint8_t vibrato_delay = 0;
  bool vibrato = false;
  bool sustain = false;
  friend bool operator==(const FmVoice&, const FmVoice&) = default;
};

FmVoice decode_voice(const VoiceData& data);

}  // namespace instrument
