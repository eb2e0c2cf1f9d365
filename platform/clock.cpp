/*
 * Counts microseconds from the clock's construction and sleeps until a deadline on that count, or
 * until a descriptor has input.
 */
#include "platform/clock.h"

#include <poll.h>
#include <sys/prctl.h>
#include <time.h>

#include <vector>

namespace platform {

namespace {
// The kernel's timer slack is given in nanoseconds; 0 would mean "the default".
constexpr unsigned long precise_slack_ns = 1;

std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}
}  // namespace

RealClock::RealClock() : start_ns_(monotonic_ns()) {}

Micros RealClock::now() { return static_cast<Micros>((monotonic_ns() - start_ns_) / 1000); }

void RealClock::idle_until(Micros until, const int* fds, int nfds) {
  Micros t = now();
  if (until <= t) return;
  std::vector<pollfd> p;
  for (int i = 0; i < nfds; ++i)
    if (fds[i] >= 0) p.push_back({fds[i], POLLIN, 0});
  // With no deadline, only a descriptor or a signal ends the wait.
  if (until == never) {
    ppoll(p.data(), p.size(), nullptr, nullptr);
    return;
  }
  // Positive, since a deadline already reached returned above; 2,500,000 splits into 2 s and
  // 500,000,000 ns.
  Micros wait = until - t;
  timespec ts{static_cast<time_t>(wait / 1'000'000), static_cast<long>(wait % 1'000'000) * 1000};
  ppoll(p.data(), p.size(), &ts, nullptr);
}

void RealClock::precise_sleeps(bool on) {
  if (on) {
    // Calls nest: only the outermost pair saves and restores the slack, which belongs to the
    // calling thread, so both must come from the same one.
    if (precise_++ == 0) {
      saved_slack_ns_ = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
      prctl(PR_SET_TIMERSLACK, precise_slack_ns, 0, 0, 0);
    }
  } else if (precise_ > 0 && --precise_ == 0 && saved_slack_ns_ > 0) {
    prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(saved_slack_ns_), 0, 0, 0);
  }
}

}  // namespace platform
