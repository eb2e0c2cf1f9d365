#pragma once
// What the instrument's voice section tells the audio thread: notes, a new
// voice, timed notes (the audition, the computer's keys as a piano, a player's
// note of a given length). The instrument runs on the machine's one thread and
// the engine on the audio thread; these events are all that passes between them.

#include <cstdint>

#include "instrument/fm/voice_params.h"

namespace instrument {

// Who plays a note: one's key-off never ends another's note.
namespace note_owner {
constexpr std::uint8_t cable = 0;     // note messages on the instrument's channel
constexpr std::uint8_t audition = 1;  // the note played after a voice message
constexpr std::uint8_t keys = 2;      // the computer's keys as a piano
constexpr int count = 3;
}  // namespace note_owner

struct VoiceEvent {
  // clang-format off
  enum class Kind : std::uint8_t {
    voice,          // `data` is the voice every note plays from now on
    note_on,
    note_off,
    all_notes_off,  // of every owner
    // A note that ends by itself after `hold_ms`. Struck again while held, it
    // starts afresh (`restrike`) or is only held longer.
    timed_note,
  };
  // clang-format on
  Kind kind = Kind::voice;
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;
  std::uint8_t owner = note_owner::cable;
  bool restrike = false;
  std::uint32_t hold_ms = 0;
  VoiceData data{};
};

// Where the instrument sends its events: the audio thread's queue, and a wake
// for a sound output that may be asleep. Neither may block.
class VoiceOutlet {
 public:
  virtual ~VoiceOutlet() = default;
  virtual bool push(const VoiceEvent& event) = 0;  // false: the queue is full
  virtual void wake() = 0;
};

}  // namespace instrument
