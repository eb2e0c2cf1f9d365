/*
 * Acts as the keyboard at the far end of a MIDI cable: bytes coming in become stored messages,
 * program changes and notes, and what the panel queues goes out byte by byte at the wire's rate.
 * receive hands parsed messages to the memory and the voice player, while poll_byte drains out_.
 * Both first move now_ forward through advance_to, which also starts an idle line. Changes still
 * waiting for the memory's lock are retried from catch_up, at the times next_event takes into
 * account.
 */
#include "instrument/virtual_instrument.h"

#include <algorithm>
#include <array>
#include <utility>

namespace instrument {

VirtualInstrument::VirtualInstrument(std::string state_path) : memory_(state_path) {}

bool VirtualInstrument::load(std::string& error) { return memory_.load(error); }

const DumpImage& VirtualInstrument::memory() const {
  // report keeps a whole sentence in last_error_, so the bare reason is looked for inside it.
  std::string error;
  // The same trouble with the file is said once, not at every look.
  if (!memory_.refresh(error) && last_error_.find(error) == std::string::npos)
    report("cannot read the instrument's memory in " + memory_.path() + ": " + error);
  return memory_.image();
}

void VirtualInstrument::report(std::string error) const {
  last_error_ = std::move(error);
  if (on_error) on_error(last_error_);
}

void VirtualInstrument::press_dump_button() {
  if (dump_in_progress()) return;
  queue(memory());
  // The dump goes behind whatever is already queued, so its end is the end of out_: after two
  // unsent bytes of a program change that is 13160, not 13158.
  dump_end_ = out_.size();
}

void VirtualInstrument::press_voice_button(std::uint8_t program) {
  if (program & midi::status_bit) return;  // not a program number
  const std::array<std::uint8_t, 2> change{static_cast<std::uint8_t>(midi::program_change | midi::panel_channel),
                                           program};
  queue(change);
  // A voice button plays its voice here as well as telling the cable.
  selected_ = ProgramSelection{midi::panel_channel, program};
  player_.program_selected(program, now_);
}

void VirtualInstrument::queue(std::span<const std::uint8_t> bytes) {
  out_.insert(out_.end(), bytes.begin(), bytes.end());
}

void VirtualInstrument::advance_to(platform::Micros now) {
  now_ = std::max(now_, now);
  if (line_idle_ && out_head_ < out_.size()) {
    line_idle_ = false;
    // A byte is handed over once it is through, so the first one leaves a full byte time after the
    // line starts.
    next_out_ = now_ + platform::midi_wire::byte_time;
  }
}

void VirtualInstrument::catch_up(platform::Micros now) {
  advance_to(now);
  player_.catch_up(now);
  if (memory_.waiting() && now_ >= next_try_) try_waiting_changes();
}

// Only while changes wait: the store that began the wait set when it began.
void VirtualInstrument::try_waiting_changes() {
  std::string error;
  if (!memory_.try_again(error)) report("cannot save the instrument's memory in " + memory_.path() + ": " + error);
  if (!memory_.waiting()) {
    wait_ended();
    return;
  }
  next_try_ = now_ + wait_retry;
  if (!wait_said_ && now_ - wait_began_ >= wait_notice_after) {
    wait_said_ = true;
    if (on_wait)
      on_wait("waits for its memory, held by " +
              (memory_.holder().empty() ? std::string("another program") : memory_.holder()));
  }
}

void VirtualInstrument::wait_ended() {
  if (wait_said_ && on_wait) on_wait("");
  wait_said_ = false;
}

bool VirtualInstrument::finish(std::string& error, long patience_ms, bool (*stop)()) {
  if (memory_.finish(error, patience_ms, stop)) return true;
  error = "the instrument's memory in " + memory_.path() + ": " + error;
  return false;
}

std::optional<std::uint8_t> VirtualInstrument::poll_byte(platform::Micros now) {
  advance_to(now);
  if (line_idle_ || next_out_ > now) return std::nullopt;
  std::uint8_t b = out_[out_head_++];
  if (out_head_ < out_.size()) {
    // Counted from the previous byte, not from now, so a late poll does not stretch the dump: the
    // calls that follow give the overdue bytes at once.
    next_out_ += platform::midi_wire::byte_time;
  } else {
    out_.clear();
    out_head_ = 0;
    // Cleared together with the head, or dump_in_progress would stay true and the dump button
    // would do nothing.
    dump_end_ = 0;
    line_idle_ = true;
  }
  return b;
}

platform::Micros VirtualInstrument::next_event() const {
  // What the voice section and a wait for the memory need next.
  platform::Micros audition = player_.next_event();
  if (memory_.waiting()) audition = std::min(audition, next_try_);
  if (out_head_ >= out_.size()) return audition;
  // Bytes are queued but the line has not started; advance_to starts it, so a call is wanted right
  // away.
  if (line_idle_) return now_;
  // A dump wakes the program once per batch of bytes, not for each; a short
  // message once, when its last byte is through.
  const std::size_t batch = std::min(out_.size() - out_head_, platform::midi_wire::batch_bytes);
  return std::min(audition, next_out_ + (batch - 1) * platform::midi_wire::byte_time);
}

void VirtualInstrument::receive(std::uint8_t byte, platform::Micros at) {
  advance_to(at);
  // Goes before the receiver, so an audition already due plays the voice as it was before this
  // byte completes a message.
  player_.cable_byte(byte, at);
  MidiReceiver::Event event = receiver_.feed(byte);
  switch (event.kind) {
    case MidiReceiver::Event::Kind::none: break;
    case MidiReceiver::Event::Kind::sysex:
      // Stored first, because the player reads the changed voice back from the memory.
      store(event.message);
      if (std::optional<std::uint8_t> bank = voice_slot(event.message)) player_.voice_message(*bank);
      break;
    case MidiReceiver::Event::Kind::program_change:
      selected_ = ProgramSelection{event.channel, event.program};
      player_.program_selected(event.program, at);
      break;
    case MidiReceiver::Event::Kind::note_on: player_.note_on(event.channel, event.key, event.velocity); break;
    case MidiReceiver::Event::Kind::note_off: player_.note_off(event.channel, event.key); break;
    case MidiReceiver::Event::Kind::control_change:
      player_.control_change(event.channel, event.controller, event.value);
      break;
  }
}

void VirtualInstrument::store(std::span<const std::uint8_t> message) {
  // A damaged or foreign message is passed over, as a keyboard would.
  std::optional<std::size_t> at = place_message(message);
  if (!at) return;
  // Taken before the store, so a second change joining a wait leaves wait_began_ alone and the
  // notice still counts from the first.
  const bool was_waiting = memory_.waiting();
  std::string error;
  if (!memory_.store(*at, message, error))
    report("cannot save the instrument's memory in " + memory_.path() + ": " + error);
  if (memory_.waiting() && !was_waiting) {
    wait_began_ = now_;
    next_try_ = now_ + wait_retry;
  } else if (!memory_.waiting()) {
    wait_ended();
  }
}

}  // namespace instrument
