// What the editor's user hears from the virtual keyboard: kez on a terminal,
// its sound written to a WAV file by KEZ_AUDIO=wav:PATH, an edit heard in it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "sound_measure.h"
#include "tests/programs/host_process.h"
#include "tests/programs/tmux_session.h"
#include "tests/programs/wav_samples.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::joined;
using test_support::shell_quoted;
using test_support::TmuxSession;

constexpr int seconds = 1000;
constexpr int patience = 20 * seconds;
constexpr double rate = 48000;

// The stretches of the file that sound, as [first, last) sample indices: runs
// of sound separated by at least 50 ms of silence.
std::vector<std::pair<std::size_t, std::size_t>> sounds(const std::vector<float>& s) {
  std::vector<std::pair<std::size_t, std::size_t>> out;
  const auto gap = static_cast<std::size_t>(0.05 * rate);
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (std::fabs(s[i]) < 1e-4f) continue;
    if (out.empty() || i - out.back().second > gap) out.emplace_back(i, i + 1);
    else out.back().second = i + 1;
  }
  return out;
}

// How many times a sound is struck: a 5 ms window whose high-passed peak (the
// second difference, which a strike's onset and a click stand out of) is more
// than twice the window's before it, and above a floor that 16-bit rounding
// and the quiet end of a note stay far below.
int strikes(std::span<const float> s) {
  constexpr double floor = 1e-3;
  const auto window = static_cast<std::size_t>(0.005 * rate);
  int n = 0;
  double before = 0;
  for (std::size_t at = 0; at + window <= s.size(); at += window) {
    const double bend = sound_test::largest_bend(s.subspan(at, window));
    if (bend > floor && bend > 2 * before) ++n;
    before = bend;
  }
  return n;
}

// The sounds the file holds. The output brings the file's header up to date
// each time it goes quiet, and a reader sees only what the header counts: each
// sound it holds has ended.
std::size_t sounds_in(const std::string& wav) { return sounds(test_support::wav_samples(wav, rate)).size(); }

// Waits until the file holds more than `before` sounds: a sound still playing
// is not cut off by what the test does next.
bool heard_after(const std::string& wav, std::size_t before) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(patience);
  while (sounds_in(wav) <= before) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST(KezSound, AnEditOfTheCarriersMultipleIsHeardAtItsNewPitch) {
  const test_support::ScratchDir scratch;  // removed also when an assertion ends the test
  const std::string& dir = scratch.path();
  test_support::write_file(dir + "/demo.kez", test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
  const std::string wav = dir + "/heard.wav";
  const std::vector<std::string> env{"LC_ALL=C.UTF-8", "KEZ_AUDIO=wav:" + wav,
                                     "KEZ_MIDI=virtual:" + dir + "/keyboard.syx", "XDG_STATE_HOME=" + dir + "/state",
                                     "XDG_CONFIG_HOME=" + dir + "/config"};
  {
    TmuxSession session(80, 25, dir, env, "exec " + shell_quoted(KEZ_PATH) + " demo.kez");
    ASSERT_TRUE(session.started());
    ASSERT_TRUE(session.wait_for("Enter:", patience)) << joined(session.screen());
    // The start's audition has played and ended: what follows is a sound of its own.
    ASSERT_TRUE(heard_after(wav, 0)) << "the start's audition";
    // To the organ (bank 3), whose release is quick: choosing it auditions it
    // too, and ends what still rings from the start.
    session.type("00");
    ASSERT_TRUE(session.wait_for("Enter a value between", patience)) << joined(session.screen());
    const std::size_t before_organ = sounds_in(wav);
    session.type("3");
    session.press("Enter");
    ASSERT_TRUE(session.wait_for("Organ", patience)) << joined(session.screen());
    ASSERT_TRUE(heard_after(wav, before_organ)) << "the organ's audition";
    session.type("27");  // Carrier Frequency: 1 in the demo bank
    ASSERT_TRUE(session.wait_for("Enter a value between", patience)) << joined(session.screen());
    const std::size_t before_edit = sounds_in(wav);
    session.type("3");
    session.press("Enter");
    ASSERT_TRUE(heard_after(wav, before_edit)) << "half a second of audition, and its release";
    session.type("99");
    ASSERT_TRUE(session.wait_for("Exit program (y/n)?", patience)) << joined(session.screen());
    session.type("y");
    session.press("Enter");
    EXPECT_EQ(session.wait_for_exit(patience), 0) << joined(session.screen());
  }
  const std::vector<float> s = test_support::wav_samples(wav, rate);
  const auto heard = sounds(s);
  // The first sound: the audition as the editor started, of the bank it
  // selects last, once, though the editor sent all five; the last: the edit's.
  ASSERT_GE(heard.size(), 3u);
  EXPECT_EQ(strikes(std::span(s).subspan(heard.front().first, heard.front().second - heard.front().first)), 1);
  const double middle_c = 440 * std::exp2(-9 / 12.0);
  // The pitch while the audition's key is held (half a second): up to 0.35 s
  // before its quick release ends the sound, after the strike's first 50 ms.
  // The file holds less of a sound than was heard by each time the sound
  // thread came late on a loaded host, so the window is fitted to the sound.
  const auto release = static_cast<std::size_t>(0.1 * rate), strike = static_cast<std::size_t>(0.05 * rate);
  auto held_pitch = [&](std::pair<std::size_t, std::size_t> sound, double lo, double hi) {
    const auto end = sound.second - release;
    const auto n = std::min(static_cast<std::size_t>(0.35 * rate), end - (sound.first + strike));
    return sound_test::peak_hz(std::span(s).subspan(end - n, n), rate, lo, hi);
  };
  for (const auto& sound : {heard.front(), heard.back()})
    ASSERT_GT(sound.second - sound.first, static_cast<std::size_t>(0.35 * rate)) << "a held key, not a click";
  EXPECT_NEAR(sound_test::cents(held_pitch(heard.front(), 150, 400), middle_c), 0, 1);
  EXPECT_NEAR(sound_test::cents(held_pitch(heard.back(), 600, 1000), 3 * middle_c), 0, 1);
}

}  // namespace
