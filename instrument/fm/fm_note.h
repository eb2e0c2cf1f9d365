#pragma once
// One sounding note of the FM voice: the modulator with its self-feedback
// driving the carrier's phase. What it makes of the voice for its key (pitch,
// rates, levels) it works out once and again only when the voice changes, so
// an edit reaches a sounding note at its next control step without
// restarting it.

#include <cstdint>

#include "instrument/fm/fm_lfo.h"
#include "instrument/fm/fm_operator.h"
#include "instrument/fm/voice_params.h"

namespace instrument::fm {

// What the engine lends its notes while they render a stretch of samples.
struct NoteContext {
  const FmVoice* voice;
  std::uint64_t voice_version;  // changes whenever the voice does
  ControlStep step;
  double sample_rate;
  double lfo;    // the oscillator, -1..1, at the stretch's first sample
  bool control;  // the stretch starts on a control step of the engine's clock
  int to_next;   // samples from the stretch's start to the next control step
};

enum class NoteState : std::uint8_t { free, playing, fading };

class FmNote {
 public:
  void start(int key, int velocity, std::uint8_t owner, std::uint64_t age, const NoteContext& ctx);
  void release();
  // Stolen: it fades out over the given number of samples, then is free.
  void fade(int samples);

  // Rendering a stretch of no more samples than reach the next control step:
  // prepare() takes the control step when one is due; then a plain note (no
  // wave crossfade and no fade under way, the common case) may be rendered
  // with others in one pass, which keeps several notes' sample loops in
  // flight at once; any other note renders alone. Each adds its samples to
  // `out` in the order the notes are given, so the sums are the same to the
  // bit whichever way a note is rendered.
  void prepare(const NoteContext& ctx);
  bool plain() const { return modulator_.blend >= 1.0f && carrier_.blend >= 1.0f && state_ != NoteState::fading; }
  template <int count>
  static void render_plain(FmNote* const* notes, float* out, int n);
  void render_alone(float* out, int n);

  // Silent for good: the carrier's envelope has ended or a fade is over.
  bool finished() const { return carrier_.envelope.done() || (state_ == NoteState::fading && fade_ <= 0); }

  NoteState state() const { return state_; }
  void set_free() { state_ = NoteState::free; }
  int key() const { return key_; }
  std::uint8_t owner() const { return owner_; }
  std::uint64_t age() const { return age_; }  // larger: struck later
  bool held() const { return held_; }
  float fade_left() const { return fade_; }
  const Operator& modulator() const { return modulator_; }
  const Operator& carrier() const { return carrier_; }

 private:
  // What the note makes of the voice for its key.
  struct OperatorDerived {
    OperatorPitch pitch;
    EnvelopeRates rates;
    double static_db, tremolo_db;
    std::uint8_t wave;
  };
  struct Derived {
    OperatorDerived modulator, carrier;
    double feedback_rad;
    bool vibrato;  // vibrato on and deep enough to move the pitch
  };
  void derive(const FmVoice& v);
  void set_increments(double ratio, double sample_rate);
  void control(const NoteContext& ctx, int samples);
  LevelTargets targets(const OperatorParams& p, const FmVoice& v, double lfo_unit, double constant_db) const;
  void run_special(float* out, int n);

  NoteState state_ = NoteState::free;
  int key_ = 0;
  std::uint8_t owner_ = 0;
  std::uint64_t age_ = 0;
  bool held_ = false;
  bool fresh_ = false;  // no control step yet
  double velocity_db_ = 0;
  double key_hz_ = 0;
  std::uint64_t samples_ = 0;  // since the key went down

  Operator modulator_, carrier_;
  Derived derived_{};
  std::uint64_t derived_version_ = 0;
  bool vibrato_was_on_ = false;  // the increments were last set with a vibrato
  // The modulator's last two outputs, scaled for its feedback.
  float last_ = 0, before_last_ = 0;
  double feedback_rad_ = 0;   // gliding
  float feedback_scale_ = 0;  // phase units per unit of output, half the feedback
  float fade_ = 1, fade_step_ = 0;
};

}  // namespace instrument::fm
