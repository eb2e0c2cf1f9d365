#include "instrument/fm/fm_note.h"

#include <algorithm>
#include <cmath>

#include "instrument/fm/fm_tables.h"

namespace instrument::fm {

namespace {

// Phase units (2^32 a cycle) per radian.
constexpr double phase_per_radian = 4294967296.0 / (2 * pi);
constexpr auto modulation_scale = static_cast<float>(modulation_radians * phase_per_radian);

// A phase offset in phase units; it may span several cycles either way.
inline std::uint32_t phase_shift(float units) { return static_cast<std::uint32_t>(static_cast<std::int64_t>(units)); }

double vibrato_share(const FmVoice& v, double seconds) {
  if (!v.vibrato) return 0;
  const double delay = vibrato_delay_step_s * v.vibrato_delay;
  if (delay == 0) return 1;
  if (seconds < delay) return 0;
  return std::min(1.0, (seconds - delay) / vibrato_rise_s);
}

}  // namespace

LevelTargets FmNote::targets(const OperatorParams& p, const FmVoice& v, double lfo_unit, double constant_db) const {
  return LevelTargets{static_attenuation_db(p, key_), p.amp_mod ? Lfo::tremolo_db(v.tremolo_depth, 1) : 0.0, lfo_unit,
                      constant_db};
}

void FmNote::start(int key, int velocity, std::uint8_t owner, std::uint64_t age, const NoteContext& ctx) {
  const FmVoice& v = *ctx.voice;
  state_ = NoteState::playing;
  key_ = key;
  owner_ = owner;
  age_ = age;
  held_ = true;
  velocity_db_ = velocity_db_factor * std::log10(static_cast<double>(full_velocity) / std::max(1, velocity));
  key_hz_ = key_frequency(key);
  samples_ = 0;
  block_left_ = 0;
  modulator_.start(v.modulator, targets(v.modulator, v, 0, 0));
  carrier_.start(v.carrier, targets(v.carrier, v, 0, velocity_db_));
  last_ = before_last_ = 0;
  feedback_rad_ = feedback_radians[v.feedback % feedback_radians.size()];
  fade_ = 1;
  fade_step_ = 0;
}

void FmNote::release() {
  held_ = false;
  modulator_.envelope.release();
  carrier_.envelope.release();
}

void FmNote::fade(int samples) {
  if (state_ != NoteState::playing) return;
  state_ = NoteState::fading;
  held_ = false;
  fade_step_ = fade_ / static_cast<float>(std::max(1, samples));
}

void FmNote::control(const NoteContext& ctx, std::uint64_t clock) {
  const FmVoice& v = *ctx.voice;
  const double lfo = ctx.lfo->at(clock);
  const double lfo_unit = (1 + lfo) / 2;

  const double vibrato =
      Lfo::vibrato_cents(v.vibrato_depth, lfo) * vibrato_share(v, static_cast<double>(samples_) / ctx.sample_rate);
  const double hz = key_hz_ * std::exp2(vibrato / cents_per_octave);
  modulator_.increment = phase_increment(hz * frequency_ratio(v.modulator), ctx.sample_rate);
  carrier_.increment = phase_increment(hz * frequency_ratio(v.carrier), ctx.sample_rate);

  modulator_.control(v.modulator, effective_rates(v.modulator, key_, v.sustain), targets(v.modulator, v, lfo_unit, 0),
                     ctx.step);
  carrier_.control(v.carrier, effective_rates(v.carrier, key_, v.sustain),
                   targets(v.carrier, v, lfo_unit, velocity_db_), ctx.step);

  feedback_rad_ += (feedback_radians[v.feedback % feedback_radians.size()] - feedback_rad_) * ctx.step.glide;
  // The mean of the last two outputs: (last + before_last) / 2.
  feedback_scale_ = static_cast<float>(feedback_rad_ * phase_per_radian / 2);
}

void FmNote::run(float* out, int n) {
  const bool fading = state_ == NoteState::fading;
  for (int i = 0; i < n; ++i) {
    const float m = modulator_.next(phase_shift(feedback_scale_ * (last_ + before_last_)));
    before_last_ = last_;
    last_ = m;
    float s = carrier_.next(phase_shift(m * modulation_scale)) * static_cast<float>(note_gain);
    if (fading) {
      s *= fade_;
      fade_ = std::max(0.0f, fade_ - fade_step_);
    }
    out[i] += s;
  }
}

void FmNote::render_add(float* out, int n, const NoteContext& ctx, std::uint64_t clock) {
  int done = 0;
  while (done < n) {
    if (block_left_ == 0) {
      control(ctx, clock + static_cast<std::uint64_t>(done));
      block_left_ = ctx.step.block;
    }
    const int m = std::min(block_left_, n - done);
    run(out + done, m);
    done += m;
    block_left_ -= m;
    samples_ += static_cast<std::uint64_t>(m);
  }
}

}  // namespace instrument::fm
