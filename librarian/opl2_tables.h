#pragma once
// The OPL2's own numbers, as its published register map gives them: what each
// register value means in ratios, dB and seconds.

#include <array>

namespace librarian::opl2 {

// Register bit fields.
constexpr unsigned am_bit = 0x80, vib_bit = 0x40, egt_bit = 0x20, ksr_bit = 0x10, mult_mask = 0x0F;
constexpr unsigned ksl_shift = 6, tl_mask = 0x3F;
constexpr unsigned rate_shift = 4, rate_mask = 0x0F;  // AR/DR in 0x60, SL/RR in 0x80
constexpr unsigned wave_mask = 0x03;
constexpr unsigned feedback_shift = 1, feedback_mask = 0x07, connection_bit = 0x01;

// MULT 0..15 as a frequency ratio: 11, 13 and 14 are not what they say.
constexpr std::array<double, 16> multiple_ratio{0.5, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10, 12, 12, 15, 15};

// Key scale level: dB per octave for its two bits (01 and 10 in the chip's order).
constexpr std::array<double, 4> ksl_db_per_octave{0.0, 3.0, 1.5, 6.0};
// The attenuation rises from 0 at the bottom of the range; middle C stands this
// many octaves of slope above it (about 7 dB at 3.0 dB an octave).
constexpr double ksl_octaves_at_middle_c = 7.0 / 3.0;

constexpr double total_level_step_db = 0.75;
constexpr double sustain_level_step_db = 3.0;

// Envelope: effective rate 4 R + the KSR offset, 96 dB of decay at 4 in this
// long, the attack from silence to full in this long, both halving every four
// steps with sub-steps x1, 0.8, 0.667, 0.571; from 60 on as fast as 60, and an
// attack from 60 on instant.
constexpr double reference_decay_s = 39.28;
constexpr double reference_attack_s = 2.83;
constexpr int reference_rate = 4;
constexpr int rates_per_halving = 4;
constexpr int fastest_rate = 60;
constexpr int highest_rate = 63;
// The KSR offset in the octave above middle C (block 4, note-select bit 0):
// block / 2 without KSR, 2 x block with it.
constexpr int reference_block = 4;

// Feedback FB 0..7: the modulator's phase moved by this many radians times the
// mean of its last two outputs.
constexpr double pi = 3.14159265358979323846;
constexpr std::array<double, 8> feedback_radians{0, pi / 16, pi / 8, pi / 4, pi / 2, pi, 2 * pi, 4 * pi};
// A modulator at full level moves the carrier's phase by up to this much.
constexpr double modulation_radians = 8 * pi;

// The shallow depths an instrument's VIB and AM flags give (the deep ones are
// chip-wide, not the instrument's).
constexpr double vibrato_cents = 7.0;
constexpr double tremolo_db = 1.0;

}  // namespace librarian::opl2
