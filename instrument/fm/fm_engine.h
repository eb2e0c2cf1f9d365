#pragma once
// The voice section's polyphonic FM engine: eight notes of one voice, notes in
// and samples out. Pure computation: it allocates nothing after it is built,
// starts no thread, calls nothing of the host, and renders the same samples for
// the same voice and events every time.

#include <array>
#include <cstdint>
#include <span>

#include "instrument/fm/fm_lfo.h"
#include "instrument/fm/fm_note.h"
#include "instrument/fm/fm_output.h"
#include "instrument/fm/fm_tables.h"
#include "instrument/fm/voice_params.h"

namespace instrument::fm {

class FmEngine {
 public:
  explicit FmEngine(double sample_rate);
  FmEngine(const FmEngine&) = delete;  // its control step points into it
  FmEngine& operator=(const FmEngine&) = delete;

  // The voice every note plays. Sounding notes take a new one smoothly: levels
  // and feedback glide, waves crossfade, envelopes go on where they are.
  void set_voice(const FmVoice& voice);
  const FmVoice& voice() const { return voice_; }

  // Notes are told apart by key and owner (the cable, an audition, the
  // computer's keys), so that one's key-off never ends another's note. A key
  // struck again starts afresh while its old note fades; a ninth note takes
  // the place of the oldest, released notes first, and the stolen one fades.
  void note_on(std::uint8_t key, std::uint8_t velocity, std::uint8_t owner = 0);
  void note_off(std::uint8_t key, std::uint8_t owner = 0);
  void all_notes_off();  // every held note is released, as at key-off

  // Fills `out` with the next samples, in [-1, 1]: the notes' sum without
  // its DC, a loud chord bent softly below full scale.
  void render(std::span<float> out);

  bool sounding() const;      // anything still audible, a note or the DC blocker's tail
  int playing_notes() const;  // notes that count towards the eight
  double sample_rate() const { return sample_rate_; }
  std::uint64_t clock() const { return clock_; }  // samples rendered so far

 private:
  static constexpr int slots = 2 * polyphony;  // room for as many fading notes as playing ones

  FmNote* free_slot();
  NoteContext context(std::uint64_t at) const;

  double sample_rate_;
  FmVoice voice_;
  std::uint64_t voice_version_ = 0;  // counts the changes of voice_, for what notes keep of it
  RateSteps steps_;
  Lfo lfo_;
  OutputStage output_;
  ControlStep step_;
  int fade_samples_;
  std::array<FmNote, slots> notes_{};
  std::uint64_t clock_ = 0;
  std::uint64_t next_age_ = 0;
};

}  // namespace instrument::fm
