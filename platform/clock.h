#pragma once
// The machine clock: real time in the programs, a manual clock in tests.

#include <cstdint>
#include <limits>

namespace platform {

using Micros = std::uint64_t;  // microseconds of machine time
constexpr Micros never = std::numeric_limits<Micros>::max();

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Micros now() = 0;
  // Cost of one port access; the manual clock advances by it, so that counted
  // waits on a port span machine time as they did on an ISA bus.
  virtual void port_access() = 0;
  // Nothing is happening: let time pass until `until` or until one of the host
  // file descriptors becomes readable, whichever comes first. An `until` of
  // never (the largest value) waits for a descriptor alone.
  virtual void idle_until(Micros until, const int* fds, int nfds) = 0;
  virtual bool is_manual() const = 0;
  // While on, sleeps end as close to their time as the host can make them
  // (pacing bytes); calls nest, and each on is followed by an off.
  virtual void precise_sleeps(bool /*on*/) {}
};

// Wall-clock time since the clock was made; idling sleeps in poll().
class RealClock final : public Clock {
 public:
  RealClock();
  Micros now() override;
  void port_access() override {}
  void idle_until(Micros until, const int* fds, int nfds) override;
  bool is_manual() const override { return false; }
  // Lowers the thread's timer slack, which lets the kernel end a sleep up to
  // 50 us late by default so as to group wake-ups, and puts it back after.
  void precise_sleeps(bool on) override;

 private:
  std::int64_t start_ns_;
  int precise_ = 0;
  long saved_slack_ns_ = 0;
};

// A clock that moves only when told to: deterministic tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Micros port_cost = 1) : port_cost_(port_cost) {}
  Micros now() override { return now_; }
  void port_access() override { now_ += port_cost_; }
  void idle_until(Micros until, const int*, int) override {
    if (until > now_) now_ = until == never ? until : until + oversleep_;
  }
  bool is_manual() const override { return true; }
  void advance(Micros us) { now_ += us; }
  void set(Micros t) { now_ = t; }
  // Every sleep ends this much after its time, as a busy host's do.
  void set_oversleep(Micros us) { oversleep_ = us; }

 private:
  Micros now_ = 0;
  Micros port_cost_;
  Micros oversleep_ = 0;
};

}  // namespace platform
