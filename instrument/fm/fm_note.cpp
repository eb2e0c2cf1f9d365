/*
 * Renders one two-operator note. start() and control() turn the voice into increments, gains and
 * gain steps, which then stay fixed or run linearly until the next control step. The sample loops
 * only read tables, multiply and add: render_plain() for the common case, run_special() for
 * crossfades and fades. Both carry phases, gains and the feedback pair from one stretch to the
 * next, so a note sounds the same however its samples are split between them.
 */
#include "instrument/fm/fm_note.h"

#include <algorithm>
#include <cmath>

#include "instrument/fm/fm_tables.h"

namespace instrument::fm {

namespace {

// Phase units (2^32 a cycle) per radian.
constexpr double phase_per_radian = 4294967296.0 / (2 * pi);
constexpr auto modulation_scale = static_cast<float>(modulation_radians * phase_per_radian);
// The modulator reads its table at the nearest entry: starting it half an
// entry on makes the table's truncation a rounding.
constexpr std::uint32_t half_entry = 1u << (phase_bits - wave_bits - 1);

// A phase offset in phase units; it may span several cycles either way.
inline std::uint32_t phase_shift(float units) { return static_cast<std::uint32_t>(static_cast<std::int64_t>(units)); }

inline float nearest(const WaveTable& table, std::uint32_t phase) { return table[phase >> (phase_bits - wave_bits)]; }

// How much of the vibrato applies this long after key-on: nothing during the delay, then a
// straight rise to 1 over vibrato_rise_s. Without a delay it is full from the first sample, with
// no rise.
double vibrato_share(const FmVoice& v, double seconds) {
  if (!v.vibrato) return 0;
  const double delay = vibrato_delay_step_s * v.vibrato_delay;
  if (delay == 0) return 1;
  if (seconds < delay) return 0;
  return std::min(1.0, (seconds - delay) / vibrato_rise_s);
}

// 2^(cents / 1200) for a vibrato's few cents, by e^x's series: the same to the
// bit wherever it runs.
double vibrato_ratio(double cents) {
  // x is the exponent in natural-log terms: 12 cents give about 0.00693, and the series a ratio of
  // about 1.00696.
  const double x = cents * (0.6931471805599453 / cents_per_octave);
  return 1 + x * (1 + x * (0.5 + x * (1.0 / 6 + x * (1.0 / 24 + x * (1.0 / 120)))));
}

// The offset in Hz is added after the ratio, so a vibrato bends the key's pitch but leaves the
// detuning's beat alone.
std::uint32_t increment_of(const OperatorPitch& p, double note_hz, double ratio, double sample_rate) {
  return phase_increment((note_hz * p.scale * ratio + p.offset_hz) / sample_rate);
}

}  // namespace

// Reads key_, so the key must be set first. The tremolo is taken at the oscillator's top (1),
// which gives its full depth; control() scales that by the oscillator's present place.
void FmNote::derive(const FmVoice& v) {
  auto of = [this, &v](const OperatorParams& p) {
    return OperatorDerived{operator_pitch(p, key_), effective_rates(p, key_, v.sustain), static_attenuation_db(p, key_),
                           p.amp_mod ? Lfo::tremolo_db(v.tremolo_depth, 1) : 0.0, p.wave};
  };
  derived_.modulator = of(v.modulator);
  derived_.carrier = of(v.carrier);
  derived_.feedback_rad = feedback_radians[v.feedback % feedback_radians.size()];
  derived_.vibrato = v.vibrato && Lfo::vibrato_cents(v.vibrato_depth, 1) != 0;
}

void FmNote::set_increments(double ratio, double sample_rate) {
  modulator_.increment = increment_of(derived_.modulator.pitch, key_hz_, ratio, sample_rate);
  carrier_.increment = increment_of(derived_.carrier.pitch, key_hz_, ratio, sample_rate);
}

// The order matters: key_ feeds derive(), and the derived pitch and key_hz_ feed set_increments()
// and the operators' starts.
void FmNote::start(int key, int velocity, std::uint8_t owner, std::uint64_t age, const NoteContext& ctx) {
  const FmVoice& v = *ctx.voice;
  state_ = NoteState::playing;
  key_ = key;
  owner_ = owner;
  age_ = age;
  held_ = true;
  // Makes prepare() take a control step even when the key goes down between two of the engine's
  // steps; until then both gains are 0.
  fresh_ = true;
  // Full velocity costs 0 dB and softer ones more; the floor of 1 keeps a zero from dividing.
  velocity_db_ = velocity_db_factor * std::log10(static_cast<double>(full_velocity) / std::max(1, velocity));
  key_hz_ = key_frequency(key);
  samples_ = 0;
  derive(v);
  derived_version_ = ctx.voice_version;
  set_increments(1.0, ctx.sample_rate);
  vibrato_was_on_ = false;
  // The modulator gets no velocity attenuation, so a softer strike lowers the carrier's level and
  // not the depth of modulation.
  modulator_.start(v.modulator, LevelTargets{derived_.modulator.static_db, derived_.modulator.tremolo_db, 0, 0},
                   half_entry);
  carrier_.start(v.carrier, LevelTargets{derived_.carrier.static_db, derived_.carrier.tremolo_db, 0, velocity_db_}, 0);
  last_ = before_last_ = 0;
  feedback_rad_ = derived_.feedback_rad;
  fade_ = 1;
  fade_step_ = 0;
}

// The state stays playing: a released note sounds on until its carrier's envelope is done.
void FmNote::release() {
  held_ = false;
  modulator_.envelope.release();
  carrier_.envelope.release();
}

void FmNote::fade(int samples) {
  // A note already fading keeps its slope, so a second call cannot stretch the fade.
  if (state_ != NoteState::playing) return;
  state_ = NoteState::fading;
  held_ = false;
  fade_step_ = fade_ / static_cast<float>(std::max(1, samples));
}

// `samples` is the distance to the next control step, over which the operators spread their gain
// change. A note struck in mid-block gets a short first step, then whole ones.
void FmNote::control(const NoteContext& ctx, int samples) {
  const FmVoice& v = *ctx.voice;
  if (ctx.voice_version != derived_version_) {
    derive(v);
    derived_version_ = ctx.voice_version;
    vibrato_was_on_ = true;  // the pitch may have changed: set the increments below
  }
  // From -1..1 to 0..1, as tremolo only attenuates: -1 gives none of the depth, 0 half, 1 all of
  // it.
  const double lfo_unit = (1 + ctx.lfo) / 2;

  // Without a vibrato the increments stay as they were set.
  if (derived_.vibrato || vibrato_was_on_) {
    // With the vibrato just switched off the share is 0 and the ratio 1, so this last pass takes
    // the bend out of the increments before they are left alone.
    const double share = derived_.vibrato ? vibrato_share(v, static_cast<double>(samples_) / ctx.sample_rate) : 0;
    set_increments(vibrato_ratio(Lfo::vibrato_cents(v.vibrato_depth, ctx.lfo) * share), ctx.sample_rate);
    vibrato_was_on_ = derived_.vibrato;
  }

  const OperatorDerived& m = derived_.modulator;
  const OperatorDerived& c = derived_.carrier;
  modulator_.control(m.wave, m.rates, LevelTargets{m.static_db, m.tremolo_db, lfo_unit, 0}, ctx.step, samples);
  carrier_.control(c.wave, c.rates, LevelTargets{c.static_db, c.tremolo_db, lfo_unit, velocity_db_}, ctx.step, samples);

  feedback_rad_ += (derived_.feedback_rad - feedback_rad_) * ctx.step.glide;
  // The mean of the last two outputs: (last + before_last) / 2.
  feedback_scale_ = static_cast<float>(feedback_rad_ * phase_per_radian / 2);
}

namespace {

// One sample of a plain note's modulator and carrier: the arithmetic that
// every way of rendering shares.
struct PlainVoice {
  // In pairs for modulator and carrier: phases, increments, gains and gain steps per sample. f1 is
  // the newer feedback output, f2 the older.
  std::uint32_t pm, pc, im, ic;
  float gm, gc, dgm, dgc, fb, f1, f2;
  const WaveTable* wm;
  const WaveTable* wc;

  // f1 and f2 were scaled by fb when stored, so their sum is already a phase offset. run_special()
  // repeats these expressions with the same grouping; regrouping one alone could change the last
  // bits of its samples.
  float next() {
    pm += im;
    const float w = nearest(*wm, pm + phase_shift(f1 + f2));
    const float out_m = gm * w;
    f2 = f1;
    f1 = w * (gm * fb);
    gm += dgm;
    pc += ic;
    const float s = gc * wave_at(*wc, pc + phase_shift(out_m * modulation_scale)) * static_cast<float>(note_gain);
    gc += dgc;
    return s;
  }
};

}  // namespace

template <int count>
void FmNote::render_plain(FmNote* const* notes, float* out, int n) {
  // Working on local copies keeps the running state out of the notes until the stretch is done.
  PlainVoice v[count];
  for (int k = 0; k < count; ++k) {
    const FmNote& note = *notes[k];
    const Operator& m = note.modulator_;
    const Operator& c = note.carrier_;
    // Filled by position: the order must follow PlainVoice's members.
    v[k] = PlainVoice{m.phase,
                      c.phase,
                      m.increment,
                      c.increment,
                      m.gain,
                      c.gain,
                      m.gain_step,
                      c.gain_step,
                      note.feedback_scale_,
                      note.last_,
                      note.before_last_,
                      m.wave,
                      c.wave};
  }
  for (int i = 0; i < n; ++i) {
    float s[count];
    for (int k = 0; k < count; ++k) s[k] = v[k].next();
    // Added one by one in the notes' order, because float sums depend on it; adding the notes
    // together first could round differently from rendering them singly.
    for (int k = 0; k < count; ++k) out[i] += s[k];
  }
  // Only what the loop moved goes back; increments and gain steps hold until the next control
  // step.
  for (int k = 0; k < count; ++k) {
    FmNote& note = *notes[k];
    note.modulator_.phase = v[k].pm;
    note.carrier_.phase = v[k].pc;
    note.modulator_.gain = v[k].gm;
    note.carrier_.gain = v[k].gc;
    note.last_ = v[k].f1;
    note.before_last_ = v[k].f2;
    note.samples_ += static_cast<std::uint64_t>(n);
  }
}

// The template's body is visible only here, so each count the engine uses needs its instantiation;
// a new count needs another line.
template void FmNote::render_plain<1>(FmNote* const*, float*, int);
template void FmNote::render_plain<2>(FmNote* const*, float*, int);
template void FmNote::render_plain<4>(FmNote* const*, float*, int);

// A note in a wave crossfade or a fade: the plain arithmetic with those on top.
void FmNote::run_special(float* out, int n) {
  Operator& m = modulator_;
  Operator& c = carrier_;
  std::uint32_t pm = m.phase, pc = c.phase;
  const std::uint32_t im = m.increment, ic = c.increment;
  float gm = m.gain, gc = c.gain;
  const float dgm = m.gain_step, dgc = c.gain_step;
  const float fb = feedback_scale_;
  float f1 = last_, f2 = before_last_;
  const WaveTable& wm = *m.wave;
  const WaveTable& wc = *c.wave;
  float fade = fade_;
  for (int i = 0; i < n; ++i) {
    pm += im;
    const std::uint32_t at_m = pm + phase_shift(f1 + f2);
    float w = nearest(wm, at_m);
    // Both waves are read at the same phase, so only the shape changes: at blend 0.25 the result
    // is a quarter of the way from old to new. The blend advances in the operator itself and so
    // carries over to the next stretch.
    if (m.blend < 1.0f) {
      const float old = nearest(*m.old_wave, at_m);
      w = old + (w - old) * m.blend;
      m.blend += m.blend_step;
    }
    const float out_m = gm * w;
    f2 = f1;
    f1 = w * (gm * fb);
    gm += dgm;

    pc += ic;
    const std::uint32_t at_c = pc + phase_shift(out_m * modulation_scale);
    float v = wave_at(wc, at_c);
    if (c.blend < 1.0f) {
      const float old = wave_at(*c.old_wave, at_c);
      v = old + (v - old) * c.blend;
      c.blend += c.blend_step;
    }
    float s = gc * v * static_cast<float>(note_gain);
    gc += dgc;
    // The first fading sample is still at full level: a fade over 4 samples multiplies by 1, 0.75,
    // 0.5, 0.25, then 0. It scales only the output, not the feedback.
    if (state_ == NoteState::fading) {
      s *= fade;
      fade = std::max(0.0f, fade - fade_step_);
    }
    out[i] += s;
  }
  m.phase = pm;
  c.phase = pc;
  m.gain = gm;
  c.gain = gc;
  last_ = f1;
  before_last_ = f2;
  fade_ = fade;
}

// Must run before plain() is asked, since a control step may begin a crossfade.
void FmNote::prepare(const NoteContext& ctx) {
  if (ctx.control || fresh_) {
    control(ctx, ctx.to_next);
    fresh_ = false;
  }
}

void FmNote::render_alone(float* out, int n) {
  // render_plain() advances samples_ itself, run_special() does not; hence the early return and
  // the addition below.
  if (plain()) {
    FmNote* self = this;
    render_plain<1>(&self, out, n);
    return;
  }
  run_special(out, n);
  samples_ += static_cast<std::uint64_t>(n);
}

}  // namespace instrument::fm
