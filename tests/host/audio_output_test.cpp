// The sound output against ALSA's own null and file plugins, defined by the
// test's own ALSA configuration (nothing of this machine's sound setup is
// used), and against WAV files.

#include "host/audio/audio_output.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "tests/support/scratch_dir.h"
#include "tests/support/sound_file.h"
#include "tests/support/tone_renderer.h"

namespace {

using platform::AudioOutput;
using test_support::measure_tone;
using test_support::ToneRenderer;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double rate = AudioOutput::rate;
constexpr std::uint64_t frames_of(std::chrono::milliseconds t) {
  return static_cast<std::uint64_t>(t.count()) * AudioOutput::rate / 1000;
}

// The first sample of a sine from phase 0 is zero; the measured start is the next.
constexpr std::size_t sine_onset = 1;

class SoundOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    // ALSA reads this in place of the system's configuration. `type hw` on a
    // card that no machine has stands for a device that is not there.
    std::ofstream(dir + "/asound.conf") << "pcm.kez_null { type null }\n"
                                        << "pcm.kez_file { type file slave.pcm { type null } file \"" << raw_path()
                                        << "\" format raw }\n"
                                        << "pcm.kez_unplugged { type hw card 31 }\n";
    setenv("ALSA_CONFIG_PATH", (dir + "/asound.conf").c_str(), 1);
  }
  std::string raw_path() const { return dir + "/out.raw"; }
  std::string wav_path() const { return dir + "/out.wav"; }

  std::vector<std::int16_t> wav_samples() {
    std::string why;
    std::optional<test_support::WavContents> w = test_support::read_wav(wav_path(), why);
    EXPECT_TRUE(w) << why;
    if (!w) return {};
    EXPECT_EQ(w->rate, AudioOutput::rate);
    EXPECT_EQ(w->channels, 1);
    EXPECT_EQ(w->bits, 16);
    return w->samples;
  }

  test_support::ScratchDir scratch;
  std::string dir = scratch.path();
  ToneRenderer tones;
};

void expect_tone(std::span<const std::int16_t> s, std::size_t start, double frequency, std::uint64_t frames) {
  test_support::Tone t = measure_tone(s, rate);
  EXPECT_EQ(t.start, start + sine_onset);
  // The last samples of a sine that ends mid-cycle may be too small to count.
  EXPECT_NEAR(static_cast<double>(t.length), static_cast<double>(frames - sine_onset), 3);
  EXPECT_NEAR(t.frequency, frequency, frequency * 1e-4);
}

// The samples of `s` from `from` on, up to where they fall silent for good.
std::span<const std::int16_t> after(std::span<const std::int16_t> s, std::size_t from) {
  return s.subspan(std::min(from, s.size()));
}

TEST_F(SoundOutput, TheAlsaFilePluginReceivesEachToneWhole) {
  {
    AudioOutput out("kez_file", tones.render());
    ASSERT_TRUE(tones.queue({1000, frames_of(100ms)}));
    out.wake();
    ASSERT_TRUE(tones.wait_until_quiet()) << "the output never went quiet";
    // Quiet means stopped: the renderer is no longer asked for anything.
    std::uint64_t calls = tones.calls();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(tones.calls(), calls);

    // Woken again, the same device plays the next sound.
    ASSERT_TRUE(tones.queue({2500, frames_of(50ms)}));
    out.wake();
    ASSERT_TRUE(tones.wait_until_quiet());
    EXPECT_EQ(out.failure(), "");
    EXPECT_EQ(out.underruns(), 0u);
  }
  std::vector<std::int16_t> s = test_support::read_s16(raw_path());
  ASSERT_GT(s.size(), frames_of(150ms));
  test_support::Tone first = measure_tone(std::span(s).first(frames_of(100ms) + 1), rate);
  EXPECT_EQ(first.start, sine_onset);
  EXPECT_NEAR(first.frequency, 1000, 0.1);
  // The second tone begins on a period of its own, after the first has played out.
  std::size_t second_from = first.start + first.length;
  test_support::Tone second = measure_tone(after(s, second_from), rate);
  EXPECT_EQ((second_from + second.start - sine_onset) % AudioOutput::period_frames, 0u);
  expect_tone(after(s, second_from + second.start - sine_onset), 0, 2500, frames_of(50ms));
  expect_tone(std::span(s).first(second_from), 0, 1000, frames_of(100ms));
}

TEST_F(SoundOutput, AWavFileHoldsWhatWasPlayedInRealTimeWithTheSilenceBetween) {
  AudioOutput out("wav:" + wav_path(), tones.render());
  constexpr auto first = 400ms;
  ASSERT_TRUE(tones.queue({440, frames_of(first)}));
  Clock::time_point woken = Clock::now();
  out.wake();
  ASSERT_TRUE(tones.wait_until_quiet(50ms));
  // Paced as a device would take it: the renderer ran no further ahead than
  // the buffer holds.
  EXPECT_GE(Clock::now() - woken, first - 20ms);

  // While quiet the file is already whole.
  std::vector<std::int16_t> so_far = wav_samples();
  expect_tone(so_far, 0, 440, frames_of(first));

  constexpr auto pause = 500ms;
  std::this_thread::sleep_for(pause);
  ASSERT_TRUE(tones.queue({880, frames_of(100ms)}));
  Clock::time_point rewoken = Clock::now();
  out.wake();
  while ((tones.tones_started() < 2 || tones.sounding()) && Clock::now() - rewoken < 10s)
    std::this_thread::sleep_for(1ms);
  // Paced from its own start: the sound before the pause does not hold it back.
  EXPECT_LT(Clock::now() - rewoken, first) << "the second sound was rendered late";
  ASSERT_TRUE(tones.wait_until_quiet(50ms));
  out.stop();
  EXPECT_EQ(out.failure(), "");

  std::vector<std::int16_t> s = wav_samples();
  std::size_t first_end = frames_of(first);
  test_support::Tone second = measure_tone(after(s, first_end), rate);
  std::size_t second_start = first_end + second.start - sine_onset;
  expect_tone(after(s, second_start), 0, 880, frames_of(100ms));
  // The silence lasted at least the pause (less the few milliseconds the file
  // ran ahead), and not much longer on an idle machine; a loaded one only adds.
  EXPECT_GE(second_start - first_end, frames_of(pause - 30ms));
  EXPECT_LT(second_start - first_end, frames_of(pause + 10s));
}

// A long sound: the header counts what is written at least once a second
// while it sounds, not only at the pause after it.
TEST_F(SoundOutput, AWavFilesHeaderFollowsALongSoundWhileItSounds) {
  AudioOutput out("wav:" + wav_path(), tones.render());
  ASSERT_TRUE(tones.queue({440, frames_of(4000ms)}));
  out.wake();
  std::this_thread::sleep_for(2500ms);
  ASSERT_TRUE(tones.sounding());
  std::ifstream f(wav_path(), std::ios::binary);
  std::array<unsigned char, 44> header{};
  f.read(reinterpret_cast<char*>(header.data()), header.size());
  const std::uint32_t data_bytes = header[40] | header[41] << 8 | header[42] << 16 | header[43] << 24u;
  EXPECT_GE(data_bytes / 2, frames_of(1000ms)) << "the header says " << data_bytes / 2 << " frames";
  out.stop();
}

TEST_F(SoundOutput, ARendererTooLateIsAnUnderrunCountedAndPlayedOn) {
  AudioOutput out("wav:" + wav_path(), tones.render());
  ASSERT_TRUE(tones.queue({600, frames_of(100ms)}));
  ASSERT_TRUE(tones.queue({300, frames_of(100ms), false, 200ms}));  // far longer than the buffer
  out.wake();
  ASSERT_TRUE(tones.wait_until_quiet(500ms));
  out.stop();
  EXPECT_GE(out.underruns(), 1u);
  // A device that ran dry starts again from then: the periods it missed are
  // neither counted one by one nor rendered back to back to catch up (a loaded
  // machine may add an underrun or two of its own).
  EXPECT_LT(out.underruns(), 5u);
  EXPECT_EQ(out.failure(), "");
  // The file keeps what was rendered; a device would have had a gap.
  std::vector<std::int16_t> s = wav_samples();
  expect_tone(std::span(s).first(frames_of(100ms)), 0, 600, frames_of(100ms));
  std::size_t second_from = (frames_of(100ms) / AudioOutput::period_frames + 1) * AudioOutput::period_frames;
  expect_tone(after(s, second_from), 0, 300, frames_of(100ms));
}

TEST_F(SoundOutput, ADeviceThatCannotBeOpenedOrWrittenIsSaidOnceAndNothingHangs) {
  struct Case {
    std::string setting;
    std::string said;
    bool played_a_little = false;
  };
  const Case cases[] = {
      {"kez_missing", "no sound: ALSA cannot open \"kez_missing\" (Unknown PCM kez_missing)"},
      {"kez_unplugged", "no sound: ALSA cannot open \"kez_unplugged\""},
      {"wav:" + dir + "/no/such/folder.wav", "no sound: cannot create the WAV file: No such file or directory"},
      {"wav:", "no sound: no file is named after wav:"},
      {"wav:/dev/full", "the sound stopped: cannot write the WAV file: No space left on device", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    ToneRenderer r;
    AudioOutput out(c.setting, r.render());
    r.queue({440, frames_of(100ms)});
    out.wake();
    Clock::time_point end = Clock::now() + 20s;
    while (out.failure().empty() && Clock::now() < end) std::this_thread::sleep_for(5ms);
    std::string said = out.failure();
    EXPECT_NE(said.find(c.said), std::string::npos) << said;
    EXPECT_NE(said.find("none"), std::string::npos) << "what to do next: " << said;
    out.wake();  // further wakes change nothing
    out.stop();
    EXPECT_EQ(out.failure(), said);
    if (!c.played_a_little) {
      EXPECT_EQ(r.calls(), 0u);
    }
  }
}

TEST_F(SoundOutput, NoneAndAnOutputNeverWokenOpenNothing) {
  { AudioOutput never("wav:" + wav_path(), tones.render()); }
  EXPECT_FALSE(std::ifstream(wav_path())) << "created without a sound to play";
  AudioOutput none("none", tones.render());
  tones.queue({440, frames_of(10ms)});
  none.wake();
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(tones.calls(), 0u);
  EXPECT_EQ(none.failure(), "");
}

TEST_F(SoundOutput, TheAudioThreadLeavesTheStopSignalsToTheProgram) {
  std::atomic<int> blocked{-1};
  AudioOutput out("kez_null", [&](std::span<float> s) {
    sigset_t now;
    pthread_sigmask(SIG_BLOCK, nullptr, &now);
    blocked = sigismember(&now, SIGTERM) && sigismember(&now, SIGINT) && sigismember(&now, SIGHUP);
    std::fill(s.begin(), s.end(), 0.0f);
    return false;
  });
  out.wake();
  Clock::time_point end = Clock::now() + 20s;
  while (blocked < 0 && Clock::now() < end) std::this_thread::sleep_for(1ms);
  EXPECT_EQ(blocked, 1);
  // ... and the program's own thread takes them as before.
  sigset_t mine;
  pthread_sigmask(SIG_BLOCK, nullptr, &mine);
  EXPECT_FALSE(sigismember(&mine, SIGTERM));
}

TEST_F(SoundOutput, StoppingWhilePlayingIsPrompt) {
  for (const std::string& setting : {std::string("kez_null"), std::string("kez_file"), "wav:" + wav_path()}) {
    SCOPED_TRACE(setting);
    ToneRenderer r;
    AudioOutput out(setting, r.render());
    r.queue({440, 0, true});
    out.wake();
    Clock::time_point end = Clock::now() + 20s;
    while (r.calls() < 50 && Clock::now() < end) std::this_thread::sleep_for(1ms);
    ASSERT_GE(r.calls(), 50u);
    Clock::time_point asked = Clock::now();
    out.stop();
    // A period or two on an idle machine; the margin is for a loaded one.
    EXPECT_LT(Clock::now() - asked, 2s);
    EXPECT_EQ(out.failure(), "");
  }
}

}  // namespace
