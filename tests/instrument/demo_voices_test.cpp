// The five voices the keyboard holds before anything is stored in it (the
// demo bank, examples/demo.kez, has the same): each sounds as its name
// promises, measured on middle C held for a second and a half.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "fm_test_voice.h"
#include "instrument/virtual_instrument.h"
#include "sound_measure.h"

namespace {

using namespace fm_test;
using namespace sound_test;

constexpr int key = 60;
constexpr double note_hz = 261.6256;
constexpr double hold_s = 1.5;
constexpr double brightness_window_s = 0.03;

VoiceData initial_voice(std::size_t bank) {
  const instrument::DumpImage memory = instrument::initial_memory();
  const std::span<const std::uint8_t> message(
      memory.data() + instrument::voice_section.offset + bank * instrument::voice_section.message_bytes,
      instrument::voice_section.message_bytes);
  VoiceData d{};
  instrument::read_data(message, d);
  return d;
}

// What each name promises, as ranges.
struct Character {
  const char* name;
  double pitch;                             // the lowest partial, in multiples of the note
  double attack_from, attack_to;            // seconds until within 1 dB of the peak
  double after_1s_from, after_1s_to;        // dB at 1 s held, against the peak
  double release_from, release_to;          // seconds from key-off until 40 dB down
  double early_at;                          // when the brightness is first looked at
  double brightening_from, brightening_to;  // the spectral centroid at 0.5 to 1 s over the early one
};

constexpr double none = 1e9;
const Character characters[] = {
    // struck: at once, bright, then mellow and fading; a short release
    {"Electric Piano", 1, 0, 0.02, -14, -5, 0.05, 0.4, 0, 0, 0.5},
    // a swell of tens of milliseconds that brightens as it grows, then held
    {"Brass", 1, 0.03, 0.15, -5, 0, 0.05, 0.3, 0, 1.3, none},
    // steady, no decay, quick off
    {"Organ", 1, 0, 0.01, -1, 1, 0, 0.06, 0, 0.9, 1.1},
    // bowed: a slow rise that opens up, held, gone within a second
    {"Strings", 1, 0.2, 0.6, -2, 1, 0.2, 1.0, 0.1, 1.2, none},
    // an octave down, plucked: bright at once, then mellow and fading
    {"Bass", 0.5, 0, 0.03, -16, -6, 0, 0.1, 0, 0, 0.8},
};

std::size_t at(double seconds) { return static_cast<std::size_t>(seconds * 1000); }  // a level a millisecond

TEST(DemoVoices, EachSoundsAsItsNameSays) {
  for (std::size_t bank = 0; bank < std::size(characters); ++bank) {
    const Character& c = characters[bank];
    SCOPED_TRACE(c.name);
    const auto s = render(initial_voice(bank), key, hold_s + 1.2, hold_s);
    // Peak levels every millisecond over 10 ms, more than a period of the bass.
    const auto levels = envelope_db(s, samples(0.001), samples(0.01));
    const double peak = *std::max_element(levels.begin(), levels.begin() + at(hold_s));
    const long attack = first_window(levels, peak - 1, false);
    EXPECT_GE(attack, static_cast<long>(at(c.attack_from)));
    EXPECT_LE(attack, static_cast<long>(at(c.attack_to)));

    const double after_1s = levels[at(1.0)] - peak;
    EXPECT_GE(after_1s, c.after_1s_from);
    EXPECT_LE(after_1s, c.after_1s_to);

    const double at_key_off = levels[at(hold_s) - 5];
    const long released = first_window(levels, at_key_off - 40, true, at(hold_s));
    const double release = released < 0 ? none : static_cast<double>(released) / 1000 - hold_s;  // none: never
    EXPECT_GE(release, c.release_from);
    EXPECT_LE(release, c.release_to);

    const double lowest = peak_hz(part(s, 0.5, 1.0), rate, 0.3 * note_hz, 1.3 * note_hz);
    EXPECT_NEAR(lowest / note_hz, c.pitch, 0.03);

    const double early = spectral_centroid(part(s, c.early_at, c.early_at + brightness_window_s), rate);
    const double brightening = spectral_centroid(part(s, 0.5, 1.0), rate) / early;
    EXPECT_GE(brightening, c.brightening_from);
    EXPECT_LE(brightening, c.brightening_to);
  }
}

TEST(DemoVoices, AHeldNoteOfEachIsAboutAsLoudAsAnyOther) {
  double loudest = -1e9, softest = 1e9;
  for (std::size_t bank = 0; bank < std::size(characters); ++bank) {
    const auto s = render(initial_voice(bank), key, 1.0);
    const double db = 20 * std::log10(rms(part(s, 0.05, 1.0)));
    loudest = std::max(loudest, db), softest = std::min(softest, db);
  }
  EXPECT_LE(loudest - softest, 3.0);
}

}  // namespace
