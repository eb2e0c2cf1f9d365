#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <vector>

namespace platform {

static std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

RealClock::RealClock() : start_ns_(monotonic_ns()) {}

Micros RealClock::now() { return static_cast<Micros>((monotonic_ns() - start_ns_) / 1000); }

void RealClock::idle_until(Micros until, const int* fds, int nfds) {
  Micros t = now();
  if (until <= t) return;
  Micros wait = until - t;
  std::vector<pollfd> p;
  for (int i = 0; i < nfds; ++i)
    if (fds[i] >= 0) p.push_back({fds[i], POLLIN, 0});
  timespec ts{static_cast<time_t>(wait / 1'000'000), static_cast<long>(wait % 1'000'000) * 1000};
  ppoll(p.data(), p.size(), &ts, nullptr);
}

}  // namespace platform
