#include "platform/machine.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/program.h"

namespace platform {

namespace {
Machine* current = nullptr;

// After this many wait-loop turns in a row without anything new, the machine
// yields to the host instead of spinning.
constexpr int spins_before_sleep = 16;
// A sleeping machine wakes at least this often (keys and MIDI from the host wake
// it at once through their descriptors), and sleeps at least this long
// on the real clock, so that bytes arriving at the wire rate are taken a few at
// a time instead of one wake-up each.
constexpr Micros longest_sleep = 10'000;
constexpr Micros shortest_real_sleep = 500;
constexpr Micros manual_idle_slice = 1000;
// A program polling a port sleeps through a device's next event only when it is
// this close; a wait on something that never comes keeps its counted length.
constexpr Micros longest_nap = 1000;

// What the BIOS leaves on the hardware lines: acknowledge and return.
void bios_default_irq() { machine().outp(pic::command_port, pic::eoi_nonspecific); }
}  // namespace

Machine::Machine(std::unique_ptr<Clock> clock) : clock_(std::move(clock)) {
  for (int line = 0; line < pic::lines; ++line) vectors_[pic::vector_base + line] = bios_default_irq;
  bus_.claim(
      pic::command_port, 2,
      [this](std::uint16_t port) -> std::uint8_t {
        return port == pic::mask_port ? pic_.read_mask() : pic_.requests();
      },
      [this](std::uint16_t port, std::uint8_t v) {
        if (port == pic::mask_port)
          pic_.write_mask(v);
        else
          pic_.command(v);
        deliver_interrupts();
      });
}

Machine::~Machine() = default;

std::uint8_t Machine::inp(std::uint16_t port) {
  clock_->port_access();
  step();
  std::uint8_t v = bus_.read(port);
  if (port == polled_port_ && v == polled_value_) {
    if (++polls_ >= spins_before_sleep) {
      polls_ = 0;
      nap_while_polling();
    }
  } else {
    polled_port_ = port;
    polled_value_ = v;
    polls_ = 0;
  }
  return v;
}

void Machine::nap_while_polling() {
  // A program polling a status port that will not change before a device's
  // next event (the card's FIFO frees a place) sleeps until then instead of
  // burning the host's processor. Only on the real clock: on the manual clock
  // each read costs its slice and tests count reads as a PC would.
  if (clock_->is_manual()) return;
  Micros t = clock_->now();
  Micros next = never;
  for (Device* d : devices_) next = std::min(next, d->next_event());
  if (next == never || next <= t || next - t > longest_nap) return;
  clock_->idle_until(next, nullptr, 0);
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

void Machine::idle() {
  step();
  if (activity_ != activity_seen_ || !keys_.empty()) {
    activity_seen_ = activity_;
    fruitless_idles_ = 0;
    return;
  }
  if (++fruitless_idles_ < spins_before_sleep) return;
  fruitless_idles_ = 0;

  Micros t = clock_->now();
  Micros next = never;
  fds_.clear();
  for (Device* d : devices_) {
    next = std::min(next, d->next_event());
    if (int fd = d->host_fd(); fd >= 0) fds_.push_back(fd);
  }
  Micros wake;
  if (clock_->is_manual()) {
    wake = next > t ? std::min(next, t + manual_idle_slice) : t + 1;
  } else {
    wake = std::clamp(next, t + shortest_real_sleep, t + longest_sleep);
  }
  clock_->idle_until(wake, fds_.data(), static_cast<int>(fds_.size()));
  step();
}

void Machine::pass(Micros us) { pass_until(clock_->now() + us); }

void Machine::pass_until(Micros end) {
  for (;;) {
    step();
    Micros t = clock_->now();
    if (t >= end) return;
    Micros next = end;
    fds_.clear();
    for (Device* d : devices_) {
      next = std::min(next, std::max(d->next_event(), t + 1));
      if (int fd = d->host_fd(); fd >= 0) fds_.push_back(fd);
    }
    clock_->idle_until(next, fds_.data(), static_cast<int>(fds_.size()));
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
    clock_->idle_until(std::min(next, t + longest_sleep), nullptr, 0);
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
