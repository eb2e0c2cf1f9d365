#pragma once
// The machine clock: real time in the programs, a manual clock in tests.

#include <cstdint>

namespace platform {

using Micros = std::uint64_t;  // microseconds of machine time

class Clock {
 public:
  virtual ~Clock() = default;
  virtual Micros now() = 0;
  // Cost of one port access; the manual clock advances by it, so that counted
  // waits on a port span machine time as they did on an ISA bus.
  virtual void port_access() = 0;
  // Nothing is happening: let time pass until `until` or until one of the host
  // file descriptors becomes readable, whichever comes first.
  virtual void idle_until(Micros until, const int* fds, int nfds) = 0;
  virtual bool is_manual() const = 0;
};

// Wall-clock time since the clock was made; idling sleeps in poll().
class RealClock final : public Clock {
 public:
  RealClock();
  Micros now() override;
  void port_access() override {}
  void idle_until(Micros until, const int* fds, int nfds) override;
  bool is_manual() const override { return false; }

 private:
  std::int64_t start_ns_;
};

// A clock that moves only when told to: deterministic tests.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Micros port_cost = 1) : port_cost_(port_cost) {}
  Micros now() override { return now_; }
  void port_access() override { now_ += port_cost_; }
  void idle_until(Micros until, const int*, int) override {
    if (until > now_) now_ = until;
  }
  bool is_manual() const override { return true; }
  void advance(Micros us) { now_ += us; }
  void set(Micros t) { now_ = t; }

 private:
  Micros now_ = 0;
  Micros port_cost_;
};

}  // namespace platform
