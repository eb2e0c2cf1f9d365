// The virtual keyboard's voice section: what it plays for the bytes on the
// cable and the keys of its panel, heard through the engine's samples.

#include "instrument/voice_section.h"

#include <gtest/gtest.h>

#include <cmath>

#include "fm_test_voice.h"
#include "instrument/panel_keys.h"
#include "instrument/virtual_instrument.h"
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
// Each audition struck is noted with the sample at which the section takes it.
struct Outlet : VoiceOutlet {
  explicit Outlet(VoiceSection& s) : section(s) {}
  bool push(const VoiceEvent& e) override {
    if (full || !section.queue().push(e)) return false;
    if (e.kind == VoiceEvent::Kind::timed_note && e.owner == note_owner::audition)
      auditions.push_back(section.engine().clock());
    return true;
  }
  void wake() override { ++wakes; }
  VoiceSection& section;
  int wakes = 0;
  bool full = false;  // as a queue the audio thread has not emptied for a while
  std::vector<std::uint64_t> auditions;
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

// The instrument, its voice section and the time they share: bytes go on the
// cable from the moment the sound has reached, and the sound is rendered a
// millisecond at a time with the instrument brought up to each.
struct Keyboard {
  static constexpr platform::Micros tick = 1000;
  static constexpr std::size_t tick_samples = static_cast<std::size_t>(rate / 1000);

  Keyboard() {
    machine.add_key_filter(panel_key_filter(inst));
    for (std::uint8_t b = 0; b < 5; ++b) send(voice_message(bank_voice(b)));
    inst.voice().connect(&outlet);
    origin = now = at;
  }
  void send(const Bytes& bytes) { at = instrument_test::send(inst, bytes, std::max(at, now)); }
  std::vector<float> play(double seconds) {
    std::vector<float> out(samples(seconds));
    for (std::size_t i = 0; i < out.size(); i += tick_samples) {
      inst.catch_up(now);
      sounding = section.render(std::span(out).subspan(i, std::min(tick_samples, out.size() - i)));
      now += tick;
    }
    heard.insert(heard.end(), out.begin(), out.end());
    return out;
  }
  // Where a time lies in `heard`, in seconds.
  double when(platform::Micros t) const { return static_cast<double>(t - origin) / 1e6; }
  // Where the n-th audition struck, in seconds of `heard`.
  double audition(std::size_t n) const { return static_cast<double>(outlet.auditions.at(n)) / rate; }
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
  platform::Micros at = 0;      // the end of the last byte sent
  platform::Micros now = 0;     // the sound rendered so far
  platform::Micros origin = 0;  // where `heard` starts
  bool sounding = false;
  std::vector<float> heard;  // everything played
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
  // clang-format off
  const Case cases[] = {
      {"note-off", {0x80, 69, 64}, false},
      {"note-on of velocity 0, running status", {69, 0}, false},
      {"all notes off", {0xB0, 123, 0}, false},
      {"note-off on another channel", {0x81, 69, 0}, true},
      {"another key", {0x80, 70, 0}, true},
  };
  // clang-format on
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
constexpr int decay_rate = 34;   // 30 dB in about 70 ms
constexpr int decay_level = 10;  // 30 dB down

TEST(VoiceSection, AnEditIsAuditionedOnMiddleCForHalfASecond) {
  Keyboard k;
  k.send(edit(bank_voice(2, {{P::cmul, 2}})));
  // The machine is told when to look again: the audition's guard.
  const platform::Micros due = k.at + voice_play::audition_guard;
  EXPECT_EQ(k.inst.next_event(), due);
  const auto s = k.play(1.0);
  // It begins once the guard has passed, at the machine's next look.
  ASSERT_EQ(k.outlet.auditions.size(), 1u);
  EXPECT_GE(k.audition(0), k.when(due));
  EXPECT_LE(k.audition(0), k.when(due + Keyboard::tick));
  EXPECT_EQ(rms(part(s, 0, k.audition(0))), 0.0);
  EXPECT_EQ(k.inst.next_event(), platform::never);
  const double on = k.audition(0);
  EXPECT_NEAR(cents(pitch(part(s, on + 0.05, on + 0.45)), middle_c() * 2), 0, 1);
  EXPECT_GT(rms(part(s, on + 0.4, on + 0.49)), 0.03);
  EXPECT_LT(rms(part(s, on + 0.55, 1.0)), 1e-4);  // released at half a second (release 15 is quick)
  EXPECT_FALSE(k.sounding);
}

// The editor starting, or loading a bank, sends its five voices back to back,
// each with its program change: one audition, of the voice selected last.
TEST(VoiceSection, ABurstOfVoicesIsAuditionedOnceInTheVoiceThatEndsSelected) {
  Keyboard k;
  Bytes burst;
  for (std::uint8_t bank : {1, 2, 3, 4, 0}) {
    const Bytes b = edit(bank_voice(bank));
    burst.insert(burst.end(), b.begin(), b.end());
  }
  k.send(burst);
  const double last = k.when(k.at);
  const auto s = k.play(1.0);
  ASSERT_EQ(k.outlet.auditions.size(), 1u);
  EXPECT_EQ(rms(part(s, 0, last)), 0.0) << "nothing sounds before the burst is over";
  const double on = k.audition(0);
  EXPECT_LE(on - last, 1e-6 * static_cast<double>(voice_play::audition_guard + Keyboard::tick));
  EXPECT_NEAR(cents(pitch(part(s, on + 0.05, on + 0.45)), middle_c()), 0, 1);  // bank 1's multiple
  EXPECT_EQ(k.section.engine().playing_notes(), 0);
}

// The host may hold the machine up past the guard, just before the program
// sends the next message of its burst: the audition then waits a moment more,
// but only once.
TEST(VoiceSection, AnAuditionLookedInOnLateWaitsOnceForTheBurstToGoOn) {
  struct Case {
    const char* what;
    bool next_message;
    bool late_again;
    std::size_t after_10_ms, in_the_end;  // auditions struck
  };
  const Case cases[] = {
      {"the burst goes on", true, false, 0, 1},
      {"nothing follows", false, false, 1, 1},
      {"the second look is late too", false, true, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Keyboard k;
    k.send(edit(bank_voice(1)));
    k.now = k.at + voice_play::audition_guard + 3 * voice_play::audition_late_look;
    k.inst.catch_up(k.now);
    EXPECT_TRUE(k.outlet.auditions.empty());
    EXPECT_EQ(k.inst.next_event(), k.now + voice_play::audition_late_look);
    if (c.next_message) k.send(edit(bank_voice(2)));
    if (c.late_again) {
      k.now += 3 * voice_play::audition_late_look;
      k.inst.catch_up(k.now);
      EXPECT_EQ(k.outlet.auditions.size(), 1u);
    }
    k.play(0.01);
    EXPECT_EQ(k.outlet.auditions.size(), c.after_10_ms);
    k.play(0.1);
    EXPECT_EQ(k.outlet.auditions.size(), c.in_the_end);
  }
}

// Each audition gets its own late look: one that waited does not make the
// next edit's play at once, as a bank loaded on a busy host auditions twice.
TEST(VoiceSection, EveryAuditionLookedInOnLateWaitsOnce) {
  Keyboard k;
  for (std::uint8_t bank : {1, 2}) {
    SCOPED_TRACE(bank);
    const std::size_t before = k.outlet.auditions.size();
    k.send(edit(bank_voice(bank)));
    k.now = k.at + voice_play::audition_guard + 3 * voice_play::audition_late_look;
    k.inst.catch_up(k.now);
    EXPECT_EQ(k.outlet.auditions.size(), before) << "waits a moment for the burst to go on";
    EXPECT_EQ(k.inst.next_event(), k.now + voice_play::audition_late_look);
    k.play(0.01);
    EXPECT_EQ(k.outlet.auditions.size(), before + 1);
  }
}

// All Notes Off ends the notes the voice section times itself too, and then
// the sound goes quiet, so that the output stops (a wav: file stops growing).
TEST(VoiceSection, AllNotesOffDuringAnAuditionOrAPlayedKeyLetsTheSoundEnd) {
  struct Case {
    const char* what;
    bool audition, key;
  };
  for (Case c : {Case{"an audition", true, false}, Case{"a played key", false, true}, Case{"both", true, true}}) {
    SCOPED_TRACE(c.what);
    Keyboard k;
    k.send(voice_message(bank_voice(0, {{P::crr, 8}})));
    if (c.key) k.press({platform::extended_key(platform::scan::f10), platform::char_key('q')});
    if (c.audition) k.send(edit(bank_voice(0, {{P::crr, 8}})));
    k.play(0.1);
    ASSERT_TRUE(k.sounding);
    k.send({0xB0, 123, 0});
    // Release 8 takes half a second; the output's DC blocker settles after it.
    const auto s = k.play(1.5);
    EXPECT_GT(rms(part(s, 0, 0.05)), 1e-3) << "released, not cut";
    EXPECT_LT(rms(part(s, 1.0, 1.5)), 1e-5);
    EXPECT_FALSE(k.sounding) << "quiet once the released notes have died away";
  }
}

TEST(VoiceSection, ABurstOfEditsRestrikesOneNote) {
  Keyboard k;
  for (int n = 0; n < 6; ++n) {
    // A quick first decay, so that a new attack is told from a note held on.
    k.send(edit(bank_voice(0, {{P::ctl, n}, {P::cd1r, decay_rate}, {P::cd1l, decay_level}})));
    k.play(0.1);
    EXPECT_EQ(k.section.engine().playing_notes(), 1);
  }
  ASSERT_EQ(k.outlet.auditions.size(), 6u);
  k.play(0.8);
  const std::vector<float>& s = k.heard;
  for (std::size_t n = 1; n < 6; ++n) {
    SCOPED_TRACE(n);
    const double at = k.audition(n);
    EXPECT_GT(rms(part(s, at + 0.002, at + 0.012)), 4 * rms(part(s, at - 0.012, at - 0.002))) << "struck again";
  }
  // Half a second after the last edit it ends.
  const double last = k.audition(5);
  EXPECT_GT(rms(part(s, last + 0.4, last + 0.49)), 1e-3);  // held at its first decay level
  EXPECT_LT(rms(part(s, last + 0.6, last + 0.7)), 1e-4);
}

// The note an edit restrikes fades while the new one starts: measured by the
// second difference, the restrike is no sharper than the audition's first
// strike out of silence or the sound just before it, but for the two notes
// summing while one fades (up to 1.7 times). A plain cut of the old note
// measures 5 to 60 times; a fade ten times too short, up to 4 times.
TEST(VoiceSection, AnAuditionIsRestruckWithoutAClick) {
  struct Case {
    const char* what;
    VoiceData voice;
  };
  const Case cases[] = {
      {"a plain sine held at full level", bank_voice(0)},
      {"a bright voice", bank_voice(0, {{P::mtl, 20}, {P::fb, 2}})},
      {"a brighter one", bank_voice(0, {{P::mtl, 10}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Restruck early and late in its sound, and at different phases of it.
    for (double gap : {0.0, 0.0213, 0.1, 0.3137}) {
      SCOPED_TRACE(gap);
      Keyboard k;
      k.send(edit(c.voice));
      k.play(0.03 + gap);  // the first audition has begun
      k.send(edit(c.voice));
      k.play(0.2);
      ASSERT_EQ(k.outlet.auditions.size(), 2u);
      const double first = k.audition(0), again = k.audition(1);
      const double strike = largest_bend(part(k.heard, first, first + 0.02));
      const double before = largest_bend(part(k.heard, again - 0.02, again - 0.001));
      const double restrike = largest_bend(part(k.heard, again - 0.001, again + 0.02));
      EXPECT_LT(restrike, 2 * std::max(strike, before));
    }
  }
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
