/*
 * Translates between a voice's packed data bytes and plain values, with the header's placement
 * table as the one source of bit positions. Decoding runs a single routine over both operators,
 * each with its own list of parameters, then adds the values they share. Reading and writing use
 * the same shift and mask, so a value that fits its field comes back unchanged.
 */
#include "instrument/fm/voice_params.h"

namespace instrument {

namespace {

constexpr unsigned byte_bits = 8;

// Bits left below the field. For mdt2, 8 - 1 - 1 gives a shift of 6 and the mask is 1. Bits above
// plus width must not exceed 8, or the unsigned subtraction wraps.
unsigned shift_of(const VoiceField& f) { return byte_bits - f.bits_above - f.width; }
unsigned mask_of(const VoiceField& f) { return (1u << f.width) - 1u; }

// Which parameter feeds each of an operator's values.
struct OperatorFields {
  VoiceParam multiple, detune, coarse, total_level, scale_low, scale_high, rate_scale, attack, decay1, decay2,
      decay1_level, release, sustain_release, amp_mod, wave;
};

using P = VoiceParam;
// Positional: the order must match the members of OperatorFields. They all share one type, so a
// swapped pair would still compile and feed the wrong value.
constexpr OperatorFields modulator_fields{P::mmul, P::mdt1, P::mdt2, P::mtl, P::mlkl, P::mlkh,  P::mrks, P::mar,
                                          P::md1r, P::md2r, P::md1l, P::mrr, P::msrr, P::mamen, P::msin};
constexpr OperatorFields carrier_fields{P::cmul, P::cdt1, P::cdt2, P::ctl, P::clkl, P::clkh,  P::crks, P::car,
                                        P::cd1r, P::cd2r, P::cd1l, P::crr, P::csrr, P::camen, P::csin};

OperatorParams decode_operator(const VoiceData& d, const OperatorFields& f) {
  OperatorParams p;
  p.multiple = field_value(d, f.multiple);
  p.detune = field_value(d, f.detune);
  p.coarse = field_value(d, f.coarse) != 0;
  p.total_level = field_value(d, f.total_level);
  p.scale_low = field_value(d, f.scale_low);
  p.scale_high = field_value(d, f.scale_high);
  p.rate_scale = field_value(d, f.rate_scale);
  p.attack = field_value(d, f.attack);
  p.decay1 = field_value(d, f.decay1);
  p.decay2 = field_value(d, f.decay2);
  p.decay1_level = field_value(d, f.decay1_level);
  p.release = field_value(d, f.release);
  p.sustain_release = field_value(d, f.sustain_release);
  p.amp_mod = field_value(d, f.amp_mod) != 0;
  p.wave = field_value(d, f.wave);
  return p;
}

}  // namespace

std::uint8_t field_value(const VoiceData& data, VoiceParam p) {
  const VoiceField& f = field_of(p);
  return static_cast<std::uint8_t>((data[f.byte] >> shift_of(f)) & mask_of(f));
}

void set_field(VoiceData& data, VoiceParam p, std::uint8_t value) {
  const VoiceField& f = field_of(p);
  const unsigned mask = mask_of(f) << shift_of(f);
  // Masking after the shift keeps an oversized value out of neighbouring fields: 9 written to fb
  // (3 bits, shift 3) becomes 0x48 & 0x38 = 0x08 and reads back as 1.
  const unsigned bits = (static_cast<unsigned>(value) << shift_of(f)) & mask;
  data[f.byte] = static_cast<std::uint8_t>((data[f.byte] & ~mask) | bits);
}

// Bits that no field covers, and the bank number, are ignored, so data differing only there
// decodes to equal voices.
FmVoice decode_voice(const VoiceData& d) {
  FmVoice v;
  v.modulator = decode_operator(d, modulator_fields);
  v.carrier = decode_operator(d, carrier_fields);
  v.feedback = field_value(d, P::fb);
  v.vibrato_depth = field_value(d, P::pms);
  v.tremolo_depth = field_value(d, P::ams);
  v.vibrato_delay = field_value(d, P::vdt);
  v.vibrato = field_value(d, P::v) != 0;
  v.sustain = field_value(d, P::s) != 0;
  return v;
}

}  // namespace instrument
