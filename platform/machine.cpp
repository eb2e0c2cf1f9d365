#include "platform/machine.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/program.h"
#include "util/signal_wake.h"

namespace platform {

namespace {
Machine* current = nullptr;

// After this many wait-loop turns in a row without anything new, the machine
// yields to the host instead of spinning.
constexpr int spins_before_sleep = 16;
// On the manual clock a sleep moves time on by at most this much, so that tests
// step through long waits as a program would.
constexpr Micros manual_idle_slice = 1000;
// At the end, output that a host device would not take yet is offered again this often.
constexpr Micros output_retry = 10'000;
// A port read again and again with the same answer steps the machine only
// every this many reads (on the real clock: a few microseconds).
constexpr int reads_per_step = 256;
// A program polling a port sleeps through a device's next event only when it is
// this close; a wait on something that never comes keeps its counted length.
constexpr Micros longest_nap = 1000;

// What the BIOS leaves on the hardware lines: acknowledge and return.
void bios_default_irq() { machine().outp(pic::command_port, pic::eoi_nonspecific); }
}  // namespace

Machine::Machine(std::unique_ptr<Clock> clock) : clock_(std::move(clock)), manual_(clock_->is_manual()) {
  for (int line = 0; line < pic::lines; ++line) vectors_[pic::vector_base + line] = bios_default_irq;
  bus_.claim(
      pic::command_port, 2,
      [this](std::uint16_t port) -> std::uint8_t {
        return port == pic::mask_port ? pic_.read_mask() : pic_.requests();
      },
      [this](std::uint16_t port, std::uint8_t v) {
        if (port == pic::mask_port) pic_.write_mask(v);
        else pic_.command(v);
        deliver_interrupts();
      });
}

Machine::~Machine() = default;

std::uint8_t Machine::inp(std::uint16_t port) {
  if (manual_) clock_->port_access();  // real time passes by itself
  // A counted wait on a port that keeps its value (a card that does not answer)
  // brings the devices up to the clock every so many reads on the real clock,
  // not at each, so that its count costs the host little. On the manual clock
  // every read is a step, as the tests count them.
  const bool stepped = manual_ || unchanged_reads_ < spins_before_sleep || ++reads_unstepped_ >= reads_per_step;
  if (stepped) {
    reads_unstepped_ = 0;
    step();
  }
  std::uint8_t v = bus_.read(port);
  if (port == polled_port_ && v == polled_value_) {
    if (unchanged_reads_ < spins_before_sleep) ++unchanged_reads_;  // a stuck card is read for ever
    // Only a step can bring a device's next event nearer, so only after one is
    // a nap worth looking for.
    if (++polls_ >= spins_before_sleep && stepped) {
      polls_ = 0;
      nap_while_polling();
    }
  } else {
    polled_port_ = port;
    polled_value_ = v;
    polls_ = 0;
    unchanged_reads_ = 0;
  }
  return v;
}

void Machine::nap_while_polling() {
  // A program polling a status port that will not change before a device's
  // next event (the card's FIFO frees a place) sleeps until then instead of
  // burning the host's processor. Only on the real clock: on the manual clock
  // each read costs its slice and tests count reads as a PC would.
  if (manual_) return;
  Micros t = clock_->now();
  Micros next = never;
  for (Device* d : devices_) next = std::min(next, d->next_event());
  if (next == never || next <= t || next - t > longest_nap) return;
  // A device may let the poll sleep past its next event, when waking for it
  // would find nothing worth the wake.
  Micros wake = never;
  for (Device* d : devices_) wake = std::min(wake, d->poll_wake());
  clock_->idle_until(std::max(next, wake), nullptr, 0);
  reads_unstepped_ = reads_per_step;  // the next read sees what the sleep brought
}

void Machine::outp(std::uint16_t port, std::uint8_t value) {
  clock_->port_access();
  step();
  bus_.write(port, value);
}

void Machine::enable_interrupts() {
  if_ = true;
  deliver_interrupts();
}

void Machine::raise_irq(int line) {
  pic_.raise(line);
  deliver_interrupts();
}

void Machine::deliver_interrupts() {
  // An interrupt clears the flag, runs the vector and returns with IRET, which
  // brings the flag back; a handler therefore never nests inside another.
  if (delivering_) return;
  delivering_ = true;
  while (if_) {
    std::optional<int> line = pic_.pending();
    if (!line) break;
    pic_.acknowledge(*line);
    ++delivered_;
    note_activity();
    Vector v = vectors_[pic::vector_base + *line];
    if_ = false;
    if (v) {
      try {
        v();
      } catch (...) {
        if_ = true;
        delivering_ = false;
        throw;
      }
    }
    if_ = true;
  }
  delivering_ = false;
}

Device& Machine::attach(Device& d) {
  devices_.push_back(&d);
  return d;
}

void Machine::step() {
  check_stop_request();
  Micros t = clock_->now();
  if (t > time_limit_) throw std::runtime_error("machine time limit reached: a wait never ended");
  for (Device* d : devices_) d->catch_up(t);
  if (cable_end_) {
    cable_end_ = false;
    exit_program(1);
  }
  deliver_interrupts();
}

void Machine::cable_lost() {
  cable_notice_ = true;
  cable_end_ = end_when_cable_lost;
  note_activity();
}

bool Machine::take_cable_lost_notice() { return std::exchange(cable_notice_, false); }

void Machine::idle(Micros deadline) {
  step();
  if (activity_ != activity_seen_ || !keys_.empty()) {
    // Each thing that happened gets a turn of the wait loop of its own: bytes
    // that the interrupt put in the program's queue all at once are taken one
    // a turn, and the machine must not sleep before the last is.
    if (activity_seen_ != activity_) ++activity_seen_;
    fruitless_idles_ = 0;
    return;
  }
  if (++fruitless_idles_ < spins_before_sleep) return;
  fruitless_idles_ = 0;

  const Micros t = clock_->now();
  Micros wake = deadline;
  // A wait loop looks at the devices as a poll does: a card draining a full
  // FIFO wakes it once it is nearly empty, not for every byte that leaves.
  for (Device* d : devices_) wake = std::min(wake, manual_ ? d->next_event() : d->poll_wake());
  if (manual_) wake = wake > t ? std::min(wake, t + manual_idle_slice) : t + 1;
  sleep_until(wake);
  step();
}

void Machine::sleep_until(Micros wake) {
  // Whatever the host may bring wakes the machine at once: keys, MIDI bytes, a
  // signal. Otherwise only the time of the next thing to do does.
  fds_.clear();
  for (Device* d : devices_)
    if (int fd = d->host_fd(); fd >= 0) fds_.push_back(fd);
  if (int fd = signal_wake_fd(); fd >= 0) fds_.push_back(fd);
  clock_->idle_until(wake, fds_.data(), static_cast<int>(fds_.size()));
  drain_signal_wake();
}

void Machine::pass(Micros us) { pass_until(clock_->now() + us); }

void Machine::pass_until(Micros end) {
  for (;;) {
    step();
    Micros t = clock_->now();
    if (t >= end) return;
    Micros next = end;
    for (Device* d : devices_) next = std::min(next, std::max(d->next_event(), t + 1));
    sleep_until(next);
  }
}

void Machine::post_key(Key k) {
  note_activity();
  for (const KeyFilter& f : filters_)
    if (f(k)) return;
  keys_.push_back(k);
}

Key Machine::take_key() {
  Key k = keys_.front();
  keys_.pop_front();
  return k;
}

void Machine::run_exit_hooks() {
  // Last registered runs first, as with atexit().
  while (!exit_hooks_.empty()) {
    auto hook = std::move(exit_hooks_.back());
    exit_hooks_.pop_back();
    hook();
  }
}

void Machine::settle(Micros limit) {
  Micros end = clock_->now() + limit;
  for (;;) {
    step();
    Micros t = clock_->now();
    bool pending = false;
    Micros next = end;
    for (Device* d : devices_) {
      if (!d->has_pending_output()) continue;
      pending = true;
      next = std::min(next, std::max(d->next_event(), t + 1));
    }
    if (!pending || t >= end) return;
    clock_->idle_until(std::min(next, t + output_retry), nullptr, 0);
  }
}

Machine& machine() {
  if (!current) throw std::logic_error("no machine is current");
  return *current;
}

bool has_machine() { return current != nullptr; }

MachineScope::MachineScope(Machine& m) : previous_(current) { current = &m; }
MachineScope::~MachineScope() { current = previous_; }

}  // namespace platform
