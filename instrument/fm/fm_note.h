#pragma once
// One sounding note of the FM voice: the modulator with its self-feedback
// driving the carrier's phase. It reads the voice afresh at every control step,
// so an edit reaches a sounding note without restarting it.

#include <cstdint>

#include "instrument/fm/fm_lfo.h"
#include "instrument/fm/fm_operator.h"
#include "instrument/fm/voice_params.h"

namespace instrument::fm {

// What the engine lends its notes while they render.
struct NoteContext {
  const FmVoice* voice;
  const Lfo* lfo;
  ControlStep step;
  double sample_rate;
};

enum class NoteState : std::uint8_t { free, playing, fading };

class FmNote {
 public:
  void start(int key, int velocity, std::uint8_t owner, std::uint64_t age, const NoteContext& ctx);
  void release();
  // Stolen: it fades out over the given number of samples, then is free.
  void fade(int samples);

  // Adds `n` samples to `out`; `clock` is the engine's count at out[0].
  void render_add(float* out, int n, const NoteContext& ctx, std::uint64_t clock);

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
  void control(const NoteContext& ctx, std::uint64_t clock);
  LevelTargets targets(const OperatorParams& p, const FmVoice& v, double lfo_unit, double constant_db) const;
  void run(float* out, int n);

  NoteState state_ = NoteState::free;
  int key_ = 0;
  std::uint8_t owner_ = 0;
  std::uint64_t age_ = 0;
  bool held_ = false;
  double velocity_db_ = 0;
  double key_hz_ = 0;
  std::uint64_t samples_ = 0;  // since the key went down
  int block_left_ = 0;

  Operator modulator_, carrier_;
  float last_ = 0, before_last_ = 0;  // the modulator's last two outputs
  double feedback_rad_ = 0;           // gliding
  float feedback_scale_ = 0;          // phase units per unit of (last + before_last)
  float fade_ = 1, fade_step_ = 0;
};

}  // namespace instrument::fm
