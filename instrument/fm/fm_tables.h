#pragma once
// The numbers the voice section's FM engine is built on, in one place: how
// each stored value of a voice becomes a frequency, a level, a time or a depth.
// They follow the published behaviour of the two-operator FM family the voice
// parameters come from; where that leaves a choice, the choice is written here.

#include <array>
#include <cstdint>

namespace instrument::fm {

// --- pitch
constexpr double tuning_a4_hz = 440.0;
constexpr int tuning_a4_key = 69;
constexpr int keys_per_octave = 12;
constexpr double cents_per_octave = 1200.0;
// Multiple 0 sounds one half; 1..15 are whole multiples.
constexpr double half_multiple = 0.5;
// Detune 1: bit 3 is the sign (set: downwards), bits 2..0 the size. The
// family adds an offset in Hz to the note, from a table indexed by key code,
// in units of its 3.58 MHz clock / 64 / 2^20. Its 3-bit field stops at size 3;
// the keyboard's sizes 4..7 are size 3's offsets times size / 3, rounded.
constexpr std::uint8_t detune_sign_bit = 0x08;
constexpr std::uint8_t detune_size_mask = 0x07;
constexpr double family_clock_hz = 3579545.0;
constexpr double detune_unit_hz = family_clock_hz / 64 / 1048576;
constexpr int detune_table_sizes = 3;
// clang-format off
constexpr std::array<std::array<std::uint8_t, 32>, detune_table_sizes> detune_units{{
    {0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 8, 8},
    {1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 16, 16, 16},
    {2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 6, 6, 7, 8, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 20, 22, 22, 22, 22},
}};
// clang-format on
// Detune 2 ("Coarse"): the first coarse step of the family, about x1.41, a
// tritone up: the ratio that makes bells and other inharmonic spectra.
constexpr double coarse_cents = 600.0;

// --- levels (attenuation in dB; 0 is full level)
constexpr double total_level_step_db = 0.75;
constexpr double decay_level_step_db = 3.0;
// First decay level 15 is the family's 93 dB: in effect a decay to silence.
constexpr int lowest_decay_level = 15;
constexpr double lowest_decay_level_db = 93.0;
// Key level scaling: for each step, one total-level step of attenuation per
// octave away from the middle of the keyboard, below (ScaleLow) or above
// (ScaleHigh) it.
constexpr int scaling_middle_key = 60;  // middle C
constexpr double scaling_db_per_octave_step = 0.75;
// Below this attenuation an operator is silent, as the chips' range ends.
constexpr double silence_db = 96.0;
// Velocity acts on the carrier only: 40 log10(127 / velocity) dB, so the tone
// colour does not change with it.
constexpr double velocity_db_factor = 40.0;
constexpr int full_velocity = 127;

// --- the envelope's rates (6-bit, 0..63, after rate scaling), on the family's
// time base at its 3.58 MHz clock. A rate's high four bits halve the time at
// each step; its low two bits (RATEL) divide it by 1 + RATEL / 4 within such a
// group (x1, x0.8, x0.667, x0.571). Rates 1..3 follow the same formula, rate 0
// never moves, and 60..63 are all as fast as 60.
constexpr int rates_per_halving = 4;
constexpr int reference_rate = 4;
// Decay and release: a constant rate in dB; rate 4 takes this long for the
// whole 96 dB.
constexpr double reference_decay_s = 110.2;
// Attack: exponential, as the chips' is: the attenuation shrinks by a share of
// itself (plus a small constant, so that it arrives) each moment. Rate 4 rises
// from silence to full level in this long; 62 and 63 are instant.
constexpr double reference_attack_s = 7.97;
constexpr double attack_offset_db = 1.5;
constexpr int fastest_rate = 60;
constexpr int first_instant_attack = 62;
// The 4-bit release and "Sustain" rates land on the 6-bit scale at 4 r + 2, as
// the family maps them: 0 is the slowest (about two and a half minutes), never
// a hold.
constexpr int short_rate_scale = 4;
constexpr int short_rate_offset = 2;
constexpr int highest_rate = 63;
constexpr int release_rate(int r) { return r * short_rate_scale + short_rate_offset; }
// Key codes, for rate scaling and detune, as the family counts them: 4 per
// octave (0..31), the octave running from C# up to the next C (C#, D, D# are
// its first quarter; A#, B, C its last), A4 in octave 4: middle C is 15.
// Rate scaling adds the key code shifted right by 3 - RateScale: even
// RateScale 0 shortens high notes a little.
constexpr int key_code_per_octave = 4;
constexpr int keys_per_key_code = 3;
constexpr int highest_key_code = 31;
constexpr int rate_scale_shift_base = 3;

// --- feedback: the modulator's phase moves by this many radians times the mean
// of its last two outputs (full scale 1); 0 is off.
constexpr double pi = 3.14159265358979323846;
constexpr std::array<double, 8> feedback_radians{0, pi / 16, pi / 8, pi / 4, pi / 2, pi, 2 * pi, 4 * pi};
// A modulator at full level moves the carrier's phase by up to this much.
// The family's: +-4 periods.
constexpr double modulation_radians = 8 * pi;

// --- the low-frequency oscillator, one for the whole voice section: a triangle.
constexpr double lfo_hz = 5.5;
// Vibrato ("Vibrato Level" 0..7): peak deviation in cents.
constexpr std::array<double, 8> vibrato_cents{0, 3.4, 6.7, 10, 14, 20, 40, 80};
// Tremolo ("Tremolo Level", two bits): peak-to-peak attenuation in dB.
constexpr std::array<double, 4> tremolo_db{0, 1.4, 5.9, 11.8};
// "Vibrato Delay": this long a step after the key goes down, then the vibrato
// grows to its depth over vibrato_rise_s.
constexpr double vibrato_delay_step_s = 0.02;
constexpr double vibrato_rise_s = 0.2;

// --- the engine
constexpr int polyphony = 8;
constexpr double note_gain = 0.25;  // one note at full level peaks at a quarter of full scale
// The output's DC blocker: a one-pole high-pass with its corner this far below
// the lowest note (an octave below the keyboard's lowest C is 16 Hz), and the
// level under the last bit of a 24-bit sample at which its tail counts as over.
constexpr double dc_block_hz = 5.0;
constexpr double dc_block_floor = 1.0 / (1 << 24);
// The soft limiter: up to this level (two full notes at their peaks) the output
// is untouched; above it eight full notes are bent smoothly below full scale.
constexpr float limiter_knee = 0.5f;
// Changes while a note sounds glide, and a stolen note fades, over these times,
// so that nothing clicks.
constexpr double glide_s = 0.005;
constexpr double steal_fade_s = 0.004;
constexpr double wave_crossfade_s = 0.005;
// No operator's level crosses from silence to full in less than this, however
// fast its envelope: the chips' instant attack would click. A fresh note's
// decay waits until this rise has reached the attack's top.
constexpr double fastest_gain_s = 0.001;
constexpr int control_block = 16;  // samples between envelope and pitch updates, on the engine's clock

// Times of the rate table, in seconds. decay_time_at: the whole 96 dB of a
// decay or release; 0 for rate 0, which never moves. attack_time_at: from
// silence to full level; 0 both for rate 0 (never starts) and for 62 and 63
// (instant), which the rate itself tells apart.
double decay_time_at(int rate);
double attack_time_at(int rate);

}  // namespace instrument::fm
