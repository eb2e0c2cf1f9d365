#include "platform/pc.h"

#include <algorithm>

namespace platform {

std::uint8_t inp(std::uint16_t port) { return machine().inp(port); }
void outp(std::uint16_t port, std::uint8_t value) { machine().outp(port, value); }

void disable_interrupts() { machine().disable_interrupts(); }
void enable_interrupts() { machine().enable_interrupts(); }
bool interrupts_enabled() { return machine().interrupts_enabled(); }

Vector dos_get_vector(std::uint8_t n) { return machine().get_vector(n); }
void dos_set_vector(std::uint8_t n, Vector v) { machine().set_vector(n, v); }

namespace {
constexpr Micros micros_per_day = 86'400'000'000ULL;
// ticks = seconds * 1193182 / 65536, in integers
constexpr Micros tick_numerator = 1193182ULL;
constexpr Micros tick_denominator = 65536ULL * 1'000'000ULL;

Micros since_midnight(Machine& m) { return (m.midnight_offset + m.now()) % micros_per_day; }

std::uint32_t ticks_at(Micros since_midnight) {
  auto ticks = static_cast<std::uint32_t>(since_midnight * tick_numerator / tick_denominator);
  return ticks >= bios::ticks_per_day ? bios::ticks_per_day - 1 : ticks;
}

// When the count next changes: the next tick, or midnight, where it starts again.
Micros next_tick_time(Machine& m) {
  const Micros now = since_midnight(m);
  const Micros next = ticks_at(now) + 1ULL;
  const Micros at =
      next >= bios::ticks_per_day ? micros_per_day : (next * tick_denominator + tick_numerator - 1) / tick_numerator;
  return m.now() + (at - now);
}
}  // namespace

std::uint32_t bios_ticks() {
  Machine& m = machine();
  // Reading the tick count is a wait loop's turn in every program that does it;
  // a program that reads it again and again waits for it to change, so the
  // machine sleeps no longer than the next tick.
  m.idle(next_tick_time(m));
  return ticks_at(since_midnight(m));
}

void delay_us(std::uint32_t us) { machine().pass(us); }
void delay_ms(std::uint32_t ms) { machine().pass(static_cast<Micros>(ms) * 1000); }

Pacer::Pacer() : machine_(machine()), due_(machine_.now()) { machine_.clock().precise_sleeps(true); }

Pacer::~Pacer() { machine_.clock().precise_sleeps(false); }

void Pacer::pause_us(std::uint32_t us) {
  const Micros now = machine_.now();
  const Micros made_up = std::min<Micros>(now, us / 2);
  due_ = std::max(due_, now - made_up) + us;
  machine_.pass_until(due_);
}

bool take_cable_lost_notice() { return machine().take_cable_lost_notice(); }
bool take_host_notice(std::string& text) { return machine().take_notice(text); }

std::string panel_state() {
  Machine& m = machine();
  return m.panel_state ? m.panel_state() : std::string();
}

const std::string& dump_button() { return machine().dump_button; }

void say_at_end(std::string_view line) { machine().said_at_end += line; }

void release_panel_keys() {
  Machine& m = machine();
  if (m.release_panel_keys) m.release_panel_keys();
}

void speaker_click(unsigned hz, unsigned ms) {
  Machine& m = machine();
  if (m.speaker) m.speaker(hz, ms);
  m.pass(static_cast<Micros>(ms) * 1000);
}

}  // namespace platform
