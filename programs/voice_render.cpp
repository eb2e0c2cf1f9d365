#include "programs/voice_render.h"

#include <algorithm>
#include <cstdint>

#include "instrument/fm/fm_engine.h"

namespace programs {

namespace {

constexpr double fade_s = 0.05;  // how a tail that is too long ends
constexpr std::size_t block = 256;

// Adds `samples` more to `out`, rendered in place a block at a time.
void render_for(instrument::fm::FmEngine& engine, std::vector<float>& out, std::size_t samples) {
  const std::size_t start = out.size();
  out.resize(start + samples);
  for (std::size_t done = 0; done < samples; done += block)
    engine.render(std::span(out).subspan(start + done, std::min(block, samples - done)));
}

}  // namespace

std::vector<float> render_voices(std::span<const instrument::VoiceData> voices, const PlayPlan& plan, double rate) {
  std::vector<float> out;
  const auto samples = [rate](double s) { return static_cast<std::size_t>(s * rate); };
  const auto key = static_cast<std::uint8_t>(plan.key);
  for (const instrument::VoiceData& v : voices) {
    // An engine for each voice, so that no tail of one sounds in the next.
    instrument::fm::FmEngine engine(rate);
    engine.set_voice(instrument::decode_voice(v));
    engine.note_on(key, static_cast<std::uint8_t>(plan.velocity));
    render_for(engine, out, samples(plan.hold_s));
    engine.note_off(key);
    const std::size_t tail_start = out.size();
    while (engine.sounding() && out.size() - tail_start < samples(plan.longest_tail_s)) render_for(engine, out, block);
    if (engine.sounding()) {
      // Cut short: a fade, not a click.
      const std::size_t fade = std::min(samples(fade_s), out.size() - tail_start);
      for (std::size_t i = 0; i < fade; ++i)
        out[out.size() - fade + i] *= static_cast<float>(fade - i) / static_cast<float>(fade);
    }
    out.insert(out.end(), samples(plan.gap_s), 0.0f);
  }
  return out;
}

}  // namespace programs
