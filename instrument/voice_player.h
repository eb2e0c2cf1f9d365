#pragma once
// The instrument's voice section on the machine's thread: which user voice
// plays, what the cable's notes and the panel ask for, and the audition after
// an edit. It turns these into events for the audio thread and never waits.
//
//   - A program change selects user voice (program mod 5): 100..104 are the
//     editor's banks 1..5, and every other program plays a user voice too.
//     Before any, bank 1 plays.
//   - Note-on, note-off and all-notes-off on channel 1 play.
//   - A voice message for the selected voice changes the sound at once.
//   - The editor sends a voice message and then the program change that
//     selects it: that program change, with the audition on, plays middle C
//     for half a second, `audition_guard` after the program change's last
//     byte, unless the next message begins first. The editor starting or
//     loading a bank sends its five voices back to back: only the last is
//     heard, once. Edits the user makes one by one each restrike the one
//     audition note instead of piling notes up. A bulk dump, which selects
//     nothing, changes the voices silently.
//   - Until something has sounded, nothing is sent at all, so that a program
//     that never plays a note never opens the sound device.

#include <cstdint>
#include <functional>
#include <optional>

#include "instrument/sysex_format.h"
#include "instrument/voice_events.h"
#include "platform/clock.h"

namespace instrument {

namespace voice_play {
constexpr std::uint8_t channel = 0;  // MIDI channel 1, where the editor selects its voices
constexpr std::uint8_t user_voices = 5;
constexpr std::uint8_t audition_key = 60;  // middle C
constexpr std::uint8_t audition_velocity = 100;
constexpr std::uint32_t audition_ms = 500;
// How long an audition waits for a next message that would make it one of a
// burst. A burst's next voice message starts on the wire a byte's time after
// the program change; the edit the user made alone is followed by nothing. The
// guard is part of the 30 ms from an edit's last byte to the audition leaving
// for the loudspeaker, of which the sound output takes up to 16 ms.
constexpr platform::Micros audition_guard = 5000;
// The machine looks in on the cable when the guard ends. A look later than
// this means the host held the program up, maybe just before the next
// message: the audition waits as long again, once.
constexpr platform::Micros audition_late_look = 1000;
constexpr std::uint8_t key_velocity = 100;
// A computer key sounds this long; the terminal's repeat of a held key (first
// after about half a second, then many times a second) keeps it sounding.
constexpr std::uint32_t key_hold_ms = 700;
constexpr std::uint8_t all_notes_off_controller = 123;
}  // namespace voice_play

class VoicePlayer {
 public:
  // `memory` gives the instrument's memory as it is now.
  explicit VoicePlayer(std::function<const DumpImage&()> memory);

  // Where events go; none: the instrument is silent.
  void connect(VoiceOutlet* outlet);

  // A byte came on the cable at `at` (before it is taken as part of a message).
  void cable_byte(std::uint8_t byte, platform::Micros at);
  // `at`: the time on the cable of the program change's last byte.
  void program_selected(std::uint8_t program, platform::Micros at);
  void voice_message(std::uint8_t bank);  // a voice message for `bank` has been taken
  void note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity);
  void note_off(std::uint8_t channel, std::uint8_t key);
  void control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t value);
  void play_key(std::uint8_t key);  // a computer key of the panel's piano

  void toggle_audition();
  // The machine's time has come to `now`: an audition whose guard has passed plays.
  void catch_up(platform::Micros now);
  // When the audition waiting for its guard plays; `never` if none waits.
  platform::Micros next_event() const { return audition_due_.value_or(platform::never); }
  bool audition() const { return audition_; }
  std::uint8_t bank() const { return bank_; }
  std::uint64_t dropped() const { return dropped_; }  // events the full queue did not take

 private:
  VoiceData selected_voice() const;
  void refresh_voice();  // the selected voice from memory, sent if it changed
  void sound(const VoiceEvent& e);
  void voice_changed();  // heard at once by what sounds, if anything has
  void play_audition();

  std::function<const DumpImage&()> memory_;
  VoiceOutlet* outlet_ = nullptr;
  std::uint8_t bank_ = 0;
  bool audition_ = true;
  bool sounded_ = false;
  std::optional<std::uint8_t> edited_;            // the bank of the last voice message, until a program change
  std::optional<platform::Micros> audition_due_;  // an audition waiting for its guard to pass
  bool audition_waited_ = false;                  // its guard was lengthened after a late look
  std::optional<VoiceData> sent_;                 // the voice the audio thread has, as far as we know
  std::uint64_t dropped_ = 0;
};

}  // namespace instrument
