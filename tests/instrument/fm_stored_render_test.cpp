// The engine's output held to a render stored when its sound was settled:
// what it derives from a note's parameters may be kept between control steps
// only if not one sample changes. The render is kept as 16-bit samples, which
// every build (with and without the sanitizers, at any optimisation) gives
// alike.
//
// After a deliberate change of the sound, write the file afresh with
// KEZ_WRITE_FM_RENDER=1 and say in the commit why it changed.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "fm_test_voice.h"

namespace {

using namespace fm_test;
using instrument::decode_voice;
using instrument::fm::FmEngine;

constexpr double stored_rate = 24000;
constexpr const char* stored_path = FM_STORED_RENDER_DIR "/fm_stored_render.s16";

// Every part of a note at work: detune both ways, the coarse step, rate and
// level scaling, feedback, vibrato, tremolo on one operator, a first decay to
// silence on the modulator, a second decay and a release on the carrier.
VoiceData first_voice() {
  return with(VoiceData{},
              {{P::mmul, 3}, {P::mdt1, 3},  {P::mdt2, 1},  {P::mtl, 30},  {P::mlkl, 3}, {P::mlkh, 5},  {P::mrks, 2},
               {P::mar, 52}, {P::md1r, 40}, {P::md1l, 15}, {P::mrr, 7},   {P::cmul, 1}, {P::cdt1, 13}, {P::ctl, 6},
               {P::clkh, 4}, {P::crks, 1},  {P::car, 60},  {P::cd1r, 36}, {P::cd1l, 4}, {P::cd2r, 20}, {P::crr, 5},
               {P::csrr, 3}, {P::fb, 5},    {P::pms, 4},   {P::v, 1},     {P::ams, 2},  {P::camen, 1}});
}

// The same voice changed while notes sound: waves, levels and feedback.
VoiceData second_voice() {
  return with(first_voice(), {{P::msin, 2}, {P::csin, 1}, {P::mtl, 20}, {P::fb, 7}, {P::s, 1}, {P::cmul, 2}});
}

std::vector<std::int16_t> render_scene() {
  FmEngine engine(stored_rate);
  engine.set_voice(decode_voice(first_voice()));
  std::vector<float> out(static_cast<std::size_t>(stored_rate));
  std::size_t at = 0;
  // Odd pieces, so that events fall between control steps.
  auto until = [&](double seconds) {
    const auto end = static_cast<std::size_t>(seconds * stored_rate);
    while (at < end) {
      const std::size_t n = std::min<std::size_t>(end - at, 97);
      engine.render(std::span(out).subspan(at, n));
      at += n;
    }
  };
  engine.note_on(48, 127);
  until(0.05);
  engine.note_on(60, 100);
  until(0.1);
  engine.note_on(67, 70);
  until(0.4);
  engine.note_off(48);
  until(0.5);
  engine.note_on(60, 127);  // struck again while it sounds
  until(0.6);
  engine.set_voice(decode_voice(second_voice()));
  until(0.65);
  for (std::uint8_t key : {70, 72, 74, 76, 79, 81, 84}) engine.note_on(key, 110);  // the ninth and on steal
  until(0.85);
  engine.all_notes_off();
  until(1.0);
  std::vector<std::int16_t> pcm;
  for (float x : out) pcm.push_back(static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0f, 1.0f) * 32767)));
  return pcm;
}

TEST(FmStoredRender, TheEngineGivesTheStoredSamples) {
  const std::vector<std::int16_t> now = render_scene();
  if (std::getenv("KEZ_WRITE_FM_RENDER")) {
    std::ofstream file(stored_path, std::ios::binary);
    for (std::int16_t s : now) {
      const auto u = static_cast<std::uint16_t>(s);
      file.put(static_cast<char>(u & 0xFF)).put(static_cast<char>(u >> 8));
    }
    ASSERT_TRUE(file.flush()) << "could not write " << stored_path;
    GTEST_SKIP() << "wrote " << stored_path << "; run again without KEZ_WRITE_FM_RENDER to compare";
  }
  std::ifstream file(stored_path, std::ios::binary);
  ASSERT_TRUE(file) << "no stored render at " << stored_path;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_EQ(bytes.size(), now.size() * 2);
  std::size_t differ = 0, first = now.size();
  for (std::size_t i = 0; i < now.size(); ++i) {
    const auto lo = static_cast<std::uint8_t>(bytes[2 * i]), hi = static_cast<std::uint8_t>(bytes[2 * i + 1]);
    const auto stored = static_cast<std::int16_t>(static_cast<std::uint16_t>(lo | hi << 8));
    if (stored != now[i]) {
      ++differ;
      first = std::min(first, i);
    }
  }
  EXPECT_EQ(differ, 0u) << "first at sample " << first << " (" << static_cast<double>(first) / stored_rate << " s)";
  // The scene sounds in every tenth of a second, so that a change would show.
  const std::size_t tenth = now.size() / 10;
  for (std::size_t at = 0; at < now.size(); at += tenth) {
    SCOPED_TRACE(at);
    EXPECT_GT(*std::max_element(now.begin() + static_cast<long>(at), now.begin() + static_cast<long>(at + tenth)), 300);
  }
}

}  // namespace
