#pragma once
// The built-in stand-in for the keyboard: a MIDI peer that keeps a full dump
// image as its memory, stores what arrives on the cable, and sends its memory as
// a bulk dump when its dump button is pressed.

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "platform/midi_cable.h"

namespace instrument {

constexpr std::size_t dump_bytes = 13158;
using DumpImage = std::array<std::uint8_t, dump_bytes>;

class VirtualInstrument final : public platform::MidiPeer {
 public:
  // `state_path` empty: the memory lives only as long as the object (tests).
  explicit VirtualInstrument(std::string state_path = {});

  // Loads the memory from the state file, or the initial memory when there is
  // none. False with `error` set when a file exists but cannot be used.
  bool load(std::string& error);

  // The panel.
  void press_dump_button();
  void press_voice_button(std::uint8_t program);

  const DumpImage& memory() const { return memory_; }

  // The cable.
  void receive(std::uint8_t byte, platform::Micros at) override;
  std::optional<std::uint8_t> poll_byte(platform::Micros now) override;
  void catch_up(platform::Micros now) override;
  platform::Micros next_event() const override;

 private:
  std::string state_path_;
  DumpImage memory_{};
  platform::Micros now_ = 0;
  std::deque<std::uint8_t> outgoing_;
  platform::Micros next_out_ = 0;
};

// The initial memory: five plausible voices, empty chord banks, empty melody and
// drummer sections, every message framed and with a correct checksum.
DumpImage initial_memory();

}  // namespace instrument
