#include "instrument/fm/fm_engine.h"

#include <algorithm>
#include <cmath>

namespace instrument::fm {

FmEngine::FmEngine(double sample_rate)
    : sample_rate_(sample_rate),
      steps_(control_block / sample_rate),
      lfo_(sample_rate),
      output_(sample_rate),
      step_{&steps_, 1 - std::exp(-control_block / (sample_rate * glide_s)),
            static_cast<float>(1 / (sample_rate * wave_crossfade_s)),
            static_cast<float>(1 / (sample_rate * fastest_gain_s))},
      fade_samples_(static_cast<int>(std::lround(sample_rate * steal_fade_s))) {}

void FmEngine::set_voice(const FmVoice& voice) {
  if (voice == voice_) return;
  voice_ = voice;
  ++voice_version_;
}

NoteContext FmEngine::context(std::uint64_t at) const {
  const auto into = static_cast<int>(at % control_block);
  return NoteContext{&voice_, voice_version_, step_, sample_rate_, lfo_.at(at), into == 0, control_block - into};
}

FmNote* FmEngine::free_slot() {
  FmNote* quietest = nullptr;
  for (FmNote& n : notes_) {
    if (n.state() == NoteState::free) return &n;
    if (n.state() == NoteState::fading && (!quietest || n.fade_left() < quietest->fade_left())) quietest = &n;
  }
  // Only a burst of more steals than a fade lasts gets here; the quietest
  // fading note is nearly gone.
  return quietest;
}

void FmEngine::note_on(std::uint8_t key, std::uint8_t velocity, std::uint8_t owner) {
  if (velocity == 0) {
    note_off(key, owner);
    return;
  }
  int playing = 0;
  FmNote* oldest_released = nullptr;
  FmNote* oldest_held = nullptr;
  for (FmNote& n : notes_) {
    if (n.state() != NoteState::playing) continue;
    if (n.key() == key && n.owner() == owner) {
      n.fade(fade_samples_);
      continue;
    }
    ++playing;
    FmNote*& oldest = n.held() ? oldest_held : oldest_released;
    if (!oldest || n.age() < oldest->age()) oldest = &n;
  }
  if (playing >= polyphony) (oldest_released ? oldest_released : oldest_held)->fade(fade_samples_);
  FmNote* slot = free_slot();
  slot->start(key, velocity, owner, next_age_++, context(clock_));
}

void FmEngine::note_off(std::uint8_t key, std::uint8_t owner) {
  for (FmNote& n : notes_)
    if (n.state() == NoteState::playing && n.held() && n.key() == key && n.owner() == owner) n.release();
}

void FmEngine::all_notes_off() {
  for (FmNote& n : notes_)
    if (n.state() == NoteState::playing && n.held()) n.release();
}

void FmEngine::render(std::span<float> out) {
  std::fill(out.begin(), out.end(), 0.0f);
  const std::size_t n = out.size();
  // In stretches that end on the engine's control steps, so that every note
  // takes its step at the same sample.
  for (std::size_t done = 0; done < n;) {
    const NoteContext ctx = context(clock_ + done);
    const auto stretch = static_cast<int>(std::min(n - done, static_cast<std::size_t>(ctx.to_next)));
    float* at = out.data() + done;
    // Runs of plain notes in the slots' order go through together, four or
    // two at a time.
    std::array<FmNote*, slots> run{};
    int in_run = 0;
    auto flush = [&] {
      int k = 0;
      for (; k + 4 <= in_run; k += 4) FmNote::render_plain<4>(&run[static_cast<std::size_t>(k)], at, stretch);
      for (; k + 2 <= in_run; k += 2) FmNote::render_plain<2>(&run[static_cast<std::size_t>(k)], at, stretch);
      for (; k < in_run; ++k) FmNote::render_plain<1>(&run[static_cast<std::size_t>(k)], at, stretch);
      in_run = 0;
    };
    for (FmNote& note : notes_) {
      if (note.state() == NoteState::free) continue;
      note.prepare(ctx);
      if (note.plain()) {
        run[static_cast<std::size_t>(in_run++)] = &note;
      } else {
        flush();
        note.render_alone(at, stretch);
      }
    }
    flush();
    // Stretch by stretch, so that the processor can work on the output of one
    // while the notes of the next are under way.
    output_.process(std::span(at, static_cast<std::size_t>(stretch)));
    done += static_cast<std::size_t>(stretch);
  }
  for (FmNote& note : notes_)
    if (note.state() != NoteState::free && note.finished()) note.set_free();
  clock_ += n;
}

bool FmEngine::sounding() const {
  return !output_.settled() ||
         std::any_of(notes_.begin(), notes_.end(), [](const FmNote& n) { return n.state() != NoteState::free; });
}

int FmEngine::playing_notes() const {
  return static_cast<int>(
      std::count_if(notes_.begin(), notes_.end(), [](const FmNote& n) { return n.state() == NoteState::playing; }));
}

}  // namespace instrument::fm
