#pragma once
// Reads the MIDI byte stream the way a keyboard's input does: whole
// system-exclusive messages, program changes, notes and control changes (with
// running status); real-time bytes may come anywhere and are passed over;
// everything else is dropped.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "instrument/sysex_format.h"

namespace instrument {

namespace midi {
constexpr std::uint8_t status_bit = 0x80;
constexpr std::uint8_t kind_mask = 0xF0;
constexpr std::uint8_t channel_mask = 0x0F;
constexpr std::uint8_t note_off = 0x80;
constexpr std::uint8_t note_on = 0x90;
constexpr std::uint8_t key_pressure = 0xA0;
constexpr std::uint8_t control_change = 0xB0;
constexpr std::uint8_t program_change = 0xC0;
constexpr std::uint8_t channel_pressure = 0xD0;
constexpr std::uint8_t pitch_bend = 0xE0;
constexpr std::uint8_t first_system = 0xF0;    // system messages carry no channel
constexpr std::uint8_t first_realtime = 0xF8;  // clock, start, active sensing, reset ...
constexpr std::uint8_t panel_channel = 15;     // channel 16, where the voice buttons speak
}  // namespace midi

class MidiReceiver {
 public:
  struct Event {
    enum class Kind { none, sysex, program_change, note_on, note_off, control_change } kind = Kind::none;
    std::span<const std::uint8_t> message;  // sysex: F0 .. F7; valid until the next feed
    std::uint8_t channel = 0;               // the channel messages
    std::uint8_t program = 0;
    std::uint8_t key = 0, velocity = 0;  // notes; a note-on of velocity 0 is a note-off
    std::uint8_t controller = 0, value = 0;
  };

  Event feed(std::uint8_t byte);

  // True between an F0 and the byte that ends its message.
  bool in_sysex() const { return in_sysex_; }

 private:
  void begin_sysex();
  Event channel_message(std::uint8_t byte);

  std::array<std::uint8_t, longest_message> buffer_{};
  std::size_t length_ = 0;
  bool in_sysex_ = false;
  bool overflow_ = false;                   // longer than any message we know: dropped at its end
  std::uint8_t running_status_ = 0;         // 0: none
  std::optional<std::uint8_t> first_data_;  // of a two-byte channel message
};

}  // namespace instrument
