#include "instrument/voice_player.h"

#include <utility>

namespace instrument {

VoicePlayer::VoicePlayer(std::function<const DumpImage&()> memory) : memory_(std::move(memory)) {}

void VoicePlayer::connect(VoiceOutlet* outlet) {
  outlet_ = outlet;
  sent_.reset();
  audition_due_.reset();
}

VoiceData VoicePlayer::selected_voice() const {
  const DumpImage& m = memory_();
  const std::span<const std::uint8_t> message(m.data() + voice_section.offset + bank_ * voice_section.message_bytes,
                                              voice_section.message_bytes);
  VoiceData d{};
  read_data(message, d);
  return d;
}

void VoicePlayer::refresh_voice() {
  if (!outlet_) return;
  // The memory may have changed under us (another program, a dump): compare.
  const VoiceData now = selected_voice();
  if (sent_ == now) return;
  VoiceEvent e;
  e.kind = VoiceEvent::Kind::voice;
  e.data = now;
  if (outlet_->push(e)) sent_ = now;
  else ++dropped_;  // still unsent: tried again with the next event
}

void VoicePlayer::sound(const VoiceEvent& e) {
  if (!outlet_) return;
  sounded_ = true;
  refresh_voice();
  if (!outlet_->push(e)) ++dropped_;
  outlet_->wake();
}

void VoicePlayer::voice_changed() {
  if (!outlet_ || !sounded_) return;
  refresh_voice();
  // Awake, the output takes the event within a period; so the queue never
  // fills with voices while nothing sounds.
  outlet_->wake();
}

void VoicePlayer::cable_byte(std::uint8_t byte, platform::Micros at) {
  if (!audition_due_) return;
  if (at >= *audition_due_) play_audition();  // the guard passed before this byte came
  else if (byte == sysex::start)
    audition_due_.reset();  // the next message of a burst: its own program change auditions
}

void VoicePlayer::program_selected(std::uint8_t program, platform::Micros at) {
  bank_ = program % voice_play::user_voices;
  const bool edited = edited_ == bank_;
  edited_.reset();
  // The new voice is heard at once by what sounds, an audition waiting or not.
  voice_changed();
  if (edited && audition_ && outlet_) {
    audition_due_ = at + voice_play::audition_guard;
    audition_waited_ = false;
  }
}

void VoicePlayer::voice_message(std::uint8_t bank) {
  edited_ = bank;
  if (bank == bank_) voice_changed();
}

void VoicePlayer::catch_up(platform::Micros now) {
  if (!audition_due_ || now < *audition_due_) return;
  // Woken late, the program may not have had its turn to send the next
  // message of a burst yet: it gets a moment, once.
  if (!audition_waited_ && now - *audition_due_ > voice_play::audition_late_look) {
    audition_waited_ = true;
    audition_due_ = now + voice_play::audition_late_look;
    return;
  }
  play_audition();
}

void VoicePlayer::toggle_audition() {
  audition_ = !audition_;
  if (!audition_) audition_due_.reset();
}

void VoicePlayer::play_audition() {
  audition_due_.reset();
  VoiceEvent e;
  e.kind = VoiceEvent::Kind::timed_note;
  e.key = voice_play::audition_key;
  e.velocity = voice_play::audition_velocity;
  e.owner = note_owner::audition;
  e.restrike = true;
  e.hold_ms = voice_play::audition_ms;
  sound(e);
}

void VoicePlayer::note_on(std::uint8_t channel, std::uint8_t key, std::uint8_t velocity) {
  if (channel != voice_play::channel) return;
  VoiceEvent e;
  e.kind = velocity == 0 ? VoiceEvent::Kind::note_off : VoiceEvent::Kind::note_on;
  e.key = key;
  e.velocity = velocity;
  sound(e);
}

void VoicePlayer::note_off(std::uint8_t channel, std::uint8_t key) {
  if (channel != voice_play::channel) return;
  VoiceEvent e;
  e.kind = VoiceEvent::Kind::note_off;
  e.key = key;
  sound(e);
}

void VoicePlayer::control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t) {
  if (channel != voice_play::channel || controller != voice_play::all_notes_off_controller) return;
  VoiceEvent e;
  e.kind = VoiceEvent::Kind::all_notes_off;
  sound(e);
}

void VoicePlayer::play_key(std::uint8_t key) {
  VoiceEvent e;
  e.kind = VoiceEvent::Kind::timed_note;
  e.key = key;
  e.velocity = voice_play::key_velocity;
  e.owner = note_owner::keys;
  e.hold_ms = voice_play::key_hold_ms;
  sound(e);
}

}  // namespace instrument
