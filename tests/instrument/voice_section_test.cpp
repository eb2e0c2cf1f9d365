// The virtual keyboard's voice section: what it plays for the bytes on the
// cable and the keys of its panel, heard through the engine's samples.

#include <gtest/gtest.h>

#include <cmath>

#include "fm_test_voice.h"
#include "instrument/panel_keys.h"
#include "instrument/virtual_instrument.h"
#include "instrument/voice_section.h"
#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "sound_measure.h"
#include "test_util.h"

namespace {

using namespace instrument;
using namespace fm_test;
using namespace sound_test;
using instrument_test::Bytes;

// Events go straight into the section's queue, as the host's outlet sends them.
struct Outlet : VoiceOutlet {
  explicit Outlet(VoiceSection& s) : section(s) {}
  bool push(const VoiceEvent& e) override { return !full && section.queue().push(e); }
  void wake() override { ++wakes; }
  VoiceSection& section;
  int wakes = 0;
  bool full = false;  // as a queue the audio thread has not emptied for a while
};

// A plain carrier whose multiple tells which bank plays: bank n at n + 1.
VoiceData bank_voice(std::uint8_t bank, Changes changes = {}) {
  VoiceData d = carrier_alone({{P::cmul, bank + 1}});
  d[0] = bank;
  return with(d, changes);
}

Bytes voice_message(const VoiceData& d) {
  Bytes out(voice_section.message_bytes);
  frame_message(sysex::type_voice, d, out);
  return out;
}

// What the editor sends after an edit: the voice, then the program change.
Bytes edit(const VoiceData& d) {
  Bytes b = voice_message(d);
  b.push_back(0xC0);
  b.push_back(static_cast<std::uint8_t>(100 + d[0]));
  return b;
}

struct Keyboard {
  Keyboard() {
    machine.add_key_filter(panel_key_filter(inst));
    for (std::uint8_t b = 0; b < 5; ++b) send(voice_message(bank_voice(b)));
    inst.voice().connect(&outlet);
  }
  void send(const Bytes& bytes) { at = instrument_test::send(inst, bytes, at); }
  std::vector<float> play(double seconds) {
    std::vector<float> out(samples(seconds));
    for (std::size_t i = 0; i < out.size(); i += 256)
      sounding = section.render(std::span(out).subspan(i, std::min<std::size_t>(256, out.size() - i)));
    return out;
  }
  std::vector<platform::Key> press(std::initializer_list<platform::Key> keys) {
    for (platform::Key k : keys) machine.post_key(k);
    std::vector<platform::Key> passed;
    while (machine.key_waiting()) passed.push_back(machine.take_key());
    return passed;
  }

  VirtualInstrument inst;
  VoiceSection section{rate};
  Outlet outlet{section};
  platform::Machine machine{std::make_unique<platform::ManualClock>()};
  platform::Micros at = 0;
  bool sounding = false;
};

double pitch(std::span<const float> s) { return peak_hz(s, rate, 100, 4000); }
double a4_times(int m) { return 440.0 * m; }

TEST(VoiceSection, TheLastProgramChangeChoosesTheUserVoice) {
  struct Case {
    const char* what;
    Bytes program;
    int bank;
  };
  const Case cases[] = {
      {"none yet: bank 1", {}, 0},
      {"100 + bank on channel 1", {0xC0, 103}, 3},
      {"another program: program mod 5", {0xC0, 7}, 2},
      {"a voice button on channel 16", {0xCF, 104}, 4},
      {"the last of two", {0xC0, 101, 0xC0, 102}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard k;
    k.send(c.program);
    k.send({0x90, 69, 127});
    const auto s = k.play(0.5);
    EXPECT_NEAR(cents(pitch(part(s, 0.1, 0.5)), a4_times(c.bank + 1)), 0, 1);
  }
}

TEST(VoiceSection, NotesOnChannelOnePlayAndEnd) {
  struct Case {
    const char* what;
    Bytes off;  // sent after 0.2 s of the note
    bool still_sounding;
  };
  const Case cases[] = {
      {"note-off", {0x80, 69, 64}, false},
      {"note-on of velocity 0, running status", {69, 0}, false},
      {"all notes off", {0xB0, 123, 0}, false},
      {"note-off on another channel", {0x81, 69, 0}, true},
      {"another key", {0x80, 70, 0}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard k;
    k.send({0x90, 69, 127});
    k.play(0.2);
    k.send(c.off);
    const auto s = k.play(0.3);
    EXPECT_EQ(rms(part(s, 0.2, 0.3)) > 0.05, c.still_sounding);
  }
  Keyboard other;
  other.send({0x93, 69, 127});
  EXPECT_EQ(rms(other.play(0.3)), 0.0);
}

TEST(VoiceSection, AVoiceMessageChangesASoundingNoteAtOnce) {
  Keyboard k;
  k.send({0xC0, 101, 0x90, 69, 127});
  const auto before = k.play(0.3);
  k.send(voice_message(bank_voice(1, {{P::cmul, 3}})));
  const auto after = k.play(0.3);
  EXPECT_NEAR(cents(pitch(part(before, 0.1, 0.3)), a4_times(2)), 0, 1);
  EXPECT_NEAR(cents(pitch(part(after, 0.05, 0.3)), a4_times(3)), 0, 1);
  EXPECT_EQ(k.section.engine().playing_notes(), 1);  // the same note, not a second one
}

// The machine's thread never waits for the audio thread: what a full queue
// refuses is counted and dropped, and a new voice it refused goes with the
// next event, so the sound never stays on a voice that is no longer there.
TEST(VoiceSection, AFullQueueDropsEventsButNotTheLatestVoice) {
  Keyboard k;
  k.send({0xC0, 101, 0x90, 69, 127});
  k.play(0.1);
  k.outlet.full = true;
  k.send(voice_message(bank_voice(1, {{P::cmul, 3}})));
  k.send({0x90, 71, 127});
  EXPECT_EQ(k.inst.voice().dropped(), 3u) << "the voice, tried again before the note, and the note";
  k.outlet.full = false;
  k.send({0x80, 70, 0});  // any next event, here a key-off of a key not held
  const auto s = k.play(0.3);
  EXPECT_NEAR(cents(pitch(part(s, 0.05, 0.3)), a4_times(3)), 0, 1);
  EXPECT_EQ(k.section.engine().playing_notes(), 1) << "the refused note never started";
}

double middle_c() { return 440.0 * std::exp2(-9 / 12.0); }
constexpr int decay_rate = 34;  // 30 dB in about 70 ms
constexpr int decay_level = 10;  // 30 dB down

TEST(VoiceSection, AnEditIsAuditionedOnMiddleCForHalfASecond) {
  Keyboard k;
  k.send(edit(bank_voice(2, {{P::cmul, 2}})));
  const auto s = k.play(1.0);
  EXPECT_NEAR(cents(pitch(part(s, 0.05, 0.45)), middle_c() * 2), 0, 1);
  EXPECT_GT(rms(part(s, 0.4, 0.49)), 0.03);
  EXPECT_LT(rms(part(s, 0.55, 1.0)), 1e-4);  // released at half a second (release 15 is quick)
  EXPECT_FALSE(k.sounding);
}

TEST(VoiceSection, ABurstOfEditsRestrikesOneNote) {
  Keyboard k;
  std::vector<float> s;
  for (int n = 0; n < 6; ++n) {
    // A quick first decay, so that a new attack is told from a note held on.
    k.send(edit(bank_voice(0, {{P::ctl, n}, {P::cd1r, decay_rate}, {P::cd1l, decay_level}})));
    const auto part = k.play(0.1);
    s.insert(s.end(), part.begin(), part.end());
    EXPECT_EQ(k.section.engine().playing_notes(), 1);
  }
  for (int n = 1; n < 6; ++n) {
    SCOPED_TRACE(n);
    const double at = 0.1 * n;
    EXPECT_GT(rms(part(s, at + 0.002, at + 0.012)), 4 * rms(part(s, at - 0.012, at - 0.002))) << "struck again";
  }
  const auto rest = k.play(0.6);
  s.insert(s.end(), rest.begin(), rest.end());
  // Half a second after the last edit it ends.
  EXPECT_GT(rms(part(s, 0.9, 0.99)), 1e-3);  // held at its first decay level
  EXPECT_LT(rms(part(s, 1.1, 1.2)), 1e-4);
}

TEST(VoiceSection, NoAuditionWithoutTheEditorsProgramChangeOrWithF9) {
  struct Case {
    const char* what;
    bool f9;
    Bytes bytes;
  };
  Bytes dump;
  for (std::uint8_t b = 0; b < 5; ++b) {
    const Bytes m = voice_message(bank_voice(b, {{P::ctl, 3}}));
    dump.insert(dump.end(), m.begin(), m.end());
  }
  Bytes other_bank = voice_message(bank_voice(3));
  other_bank.insert(other_bank.end(), {0xC0, 101});
  const Case cases[] = {
      {"a voice message alone", false, voice_message(bank_voice(0, {{P::ctl, 3}}))},
      {"a bulk dump's voices", false, dump},
      {"the program change selects another bank", false, other_bank},
      {"the audition switched off", true, edit(bank_voice(0, {{P::ctl, 3}}))},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard k;
    if (c.f9) {
      EXPECT_TRUE(k.press({platform::extended_key(platform::scan::f9)}).empty());
    }
    k.send(c.bytes);
    EXPECT_EQ(rms(k.play(0.3)), 0.0);
    // Nothing has sounded yet: the sound output was never woken.
    EXPECT_EQ(k.outlet.wakes, 0);
  }
  Keyboard twice;
  twice.press({platform::extended_key(platform::scan::f9), platform::extended_key(platform::scan::f9)});
  twice.send(edit(bank_voice(0)));
  EXPECT_GT(rms(twice.play(0.3)), 0.03);
}

TEST(VoiceSection, F10TurnsTheComputersKeysIntoAPiano) {
  using platform::char_key;
  const platform::Key f10 = platform::extended_key(platform::scan::f10);
  struct Case {
    char key;
    int note;
  };
  for (Case c : {Case{'z', 48}, Case{'s', 49}, Case{'/', 64}, Case{'q', 60}, Case{'Q', 60}, Case{']', 79}}) {
    SCOPED_TRACE(c.key);
    Keyboard k;
    EXPECT_TRUE(k.press({f10, char_key(static_cast<std::uint8_t>(c.key))}).empty());
    const auto s = k.play(0.5);
    EXPECT_NEAR(cents(pitch(part(s, 0.1, 0.5)), 440.0 * std::exp2((c.note - 69) / 12.0)), 0, 1);
  }
  Keyboard k;
  EXPECT_TRUE(k.press({f10, char_key('a'), platform::extended_key(platform::scan::up)}).empty());  // not a piano key
  // The way out of the program is never the piano's.
  const platform::Key ctrl_c = char_key(platform::ascii::ctrl_c);
  EXPECT_EQ(k.press({ctrl_c}), std::vector<platform::Key>{ctrl_c});
  EXPECT_EQ(k.press({f10, char_key('z')}), std::vector<platform::Key>{char_key('z')});  // the program's again
  EXPECT_EQ(rms(k.play(0.3)), 0.0);
}

TEST(VoiceSection, AHeldComputerKeyRepeatsIntoOneLongNote) {
  const platform::Key q = platform::char_key('q');
  Keyboard k;
  k.press({platform::extended_key(platform::scan::f10), q});
  std::vector<float> s = k.play(0.5);  // the terminal's first repeat comes late
  for (int n = 0; n < 30; ++n) {
    k.press({q});
    const auto more = k.play(0.03);
    s.insert(s.end(), more.begin(), more.end());
    EXPECT_EQ(k.section.engine().playing_notes(), 1);
  }
  const auto rest = k.play(1.0);
  s.insert(s.end(), rest.begin(), rest.end());
  // One attack only: the level never dips while the key is held.
  const auto levels = envelope_db(s, 48, 240);
  const auto [lo, hi] = std::minmax_element(levels.begin() + 20, levels.begin() + 1300);
  EXPECT_LT(*hi - *lo, 0.5);
  EXPECT_LT(rms(part(s, 1.4 + 0.75, 2.3)), 1e-4);  // ends 0.7 s after the last repeat
}

}  // namespace
