#include "platform/program.h"

#include <array>
#include <cstdio>

#include "platform/machine.h"
#include "util/signal_wake.h"

namespace platform {

namespace {
volatile std::sig_atomic_t stop_signal = 0;

extern "C" void on_stop_signal(int sig) {
  stop_signal = sig;
  signal_wake();  // a machine asleep on its descriptors ends at once
}

// Time the machine may take at the end to send what the card still holds.
constexpr Micros settle_limit = 2'000'000;
}  // namespace

void exit_program(int status) { throw ProgramExit{status}; }

void raise_stop_request(int sig) { stop_signal = sig; }

void check_stop_request() {
  if (int sig = stop_signal) {
    stop_signal = 0;
    throw ProgramExit{128 + sig};
  }
}

bool stop_requested() { return stop_signal != 0; }

void install_signal_handlers() {
  (void)open_signal_wake();
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  for (int sig : stop_signals) sigaction(sig, &sa, nullptr);
  // A write to a pipe nobody reads any more, or past a file-size limit, fails
  // and is said like any failed write, instead of ending the program where it
  // stands with the terminal raw and the card open.
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  for (int sig : failing_write_signals) sigaction(sig, &ignore, nullptr);
}

int run_program(const MainRoutine& main_routine, int argc, char** argv) {
  Machine& m = machine();
  int status = 0;
  try {
    status = main_routine(argc, argv);
  } catch (const ProgramExit& e) {
    status = e.status;
  }
  // The hooks and the settling may be interrupted by a second signal; the end
  // stays the same.
  try {
    m.run_exit_hooks();
    m.settle(settle_limit);
  } catch (const ProgramExit&) {}
  std::fflush(m.out);
  std::fflush(m.err);
  return status;
}

}  // namespace platform
