#pragma once
// The built-in stand-in for the keyboard: a MIDI peer that keeps a full dump
// image as its memory, stores what arrives on the cable, and sends its memory as
// a bulk dump when its dump button is pressed.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "instrument/midi_receiver.h"
#include "instrument/shared_memory.h"
#include "instrument/sysex_format.h"
#include "instrument/voice_player.h"
#include "platform/midi_cable.h"

namespace instrument {

// The voice the instrument plays: the last program change it took or sent.
struct ProgramSelection {
  std::uint8_t channel;  // 0..15
  std::uint8_t program;  // 0..127
  friend bool operator==(ProgramSelection, ProgramSelection) = default;
};

class VirtualInstrument final : public platform::MidiPeer {
 public:
  // `state_path` empty: the memory lives only as long as the object (tests).
  explicit VirtualInstrument(std::string state_path = {});

  // Loads the memory from the state file, or the initial memory when there is
  // none. False with `error` set when a file exists but cannot be used; the
  // instrument then keeps the initial memory and leaves that file alone.
  // Other programs may use the same file meanwhile: the instrument shows, sends
  // and changes the memory the file holds at that moment.
  bool load(std::string& error);

  // The panel.
  void press_dump_button();                       // ignored while a dump is going out
  void press_voice_button(std::uint8_t program);  // program change on channel 16

  const DumpImage& memory() const;
  // The voice section: what plays, and where its sound goes.
  VoicePlayer& voice() { return player_; }
  std::optional<ProgramSelection> selected() const { return selected_; }
  bool dump_in_progress() const { return out_head_ < dump_end_; }

  // A change that could not be saved (the memory has it, the state file does
  // not), or a state file that has become unusable. The text names the file
  // and the reason; the last one is kept too.
  std::function<void(std::string_view)> on_error;
  const std::string& last_error() const { return last_error_; }

  // Another program holds the memory's lock and the changes wait: said once a
  // wait has lasted `wait_notice_after`, with the holder where it is known,
  // and said again with an empty text when what waited is stored.
  std::function<void(std::string_view)> on_wait;
  bool waiting() const { return memory_.waiting(); }
  static constexpr platform::Micros wait_notice_after = 500'000;
  static constexpr platform::Micros wait_retry = 5'000;

  // At the program's end: what waits is stored, or said lost (false, `error`
  // set). `stop` ends the wait for the lock early.
  bool finish(std::string& error, long patience_ms, bool (*stop)() = nullptr);

  // The cable.
  void receive(std::uint8_t byte, platform::Micros at) override;
  std::optional<std::uint8_t> poll_byte(platform::Micros now) override;
  void catch_up(platform::Micros now) override;
  platform::Micros next_event() const override;
  // Every change is on disk as soon as it is made, and what the instrument is
  // still sending is of no use to a program that is ending: nothing to wait for.
  bool has_pending_output() const override { return false; }

 private:
  void advance_to(platform::Micros now);
  void queue(std::span<const std::uint8_t> bytes);
  void store(std::span<const std::uint8_t> message);
  void report(std::string error) const;
  void try_waiting_changes();
  void wait_ended();  // what waited is stored: a wait that was said is said to be over

  mutable SharedMemory memory_;  // showing it takes it from the file first
  MidiReceiver receiver_;
  std::optional<ProgramSelection> selected_;
  mutable std::string last_error_;
  VoicePlayer player_{[this]() -> const DumpImage& { return memory(); }};

  // What the instrument sends, at the wire rate. The line starts at the first
  // moment the instrument sees after a press, so a stale clock never makes it
  // send early.
  platform::Micros now_ = 0;
  std::vector<std::uint8_t> out_;
  std::size_t out_head_ = 0;
  std::size_t dump_end_ = 0;       // out_ index after the last byte of the dump going out
  bool line_idle_ = true;          // no byte on the wire: the next one starts when seen
  platform::Micros next_out_ = 0;  // when the byte at out_head_ has left the wire
  platform::Micros next_try_ = 0;  // of the changes that wait for the lock
  platform::Micros wait_began_ = 0;
  bool wait_said_ = false;
};

// The initial memory: five plausible voices, empty chord banks, empty melody and
// drummer sections, every message framed and with a correct checksum.
DumpImage initial_memory();

}  // namespace instrument
