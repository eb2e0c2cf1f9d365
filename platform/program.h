#pragma once
// How a program of the virtual PC ends: exit_program() unwinds to run_program(),
// which runs the exit hooks (the card is closed there) and lets the machine
// settle, so every byte the card accepted reaches the cable.

#include <array>
#include <csignal>
#include <functional>

namespace platform {

struct ProgramExit {
  int status;
};

// Ends the running program with a status, as DOS function 4Ch does.
[[noreturn]] void exit_program(int status);

using MainRoutine = std::function<int(int argc, char** argv)>;

// Runs a program's main routine on the current machine and gives its exit status.
int run_program(const MainRoutine& main_routine, int argc, char** argv);

// Ctrl-C, Ctrl-\, SIGTERM, SIGHUP, SIGUSR1 and SIGALRM become a clean end at the next point where
// the machine lets time pass, with status 128 + the signal's number. SIGPIPE and
// SIGXFSZ are ignored: the write they stand for fails and is said.
constexpr std::array<int, 6> stop_signals{SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM};
constexpr std::array<int, 2> failing_write_signals{SIGPIPE, SIGXFSZ};
void install_signal_handlers();
void raise_stop_request(int sig);  // what the handlers do; also for tests
// Throws ProgramExit when a stop was requested. Called by Machine::step().
void check_stop_request();
// A stop was requested and not yet acted on (a wait at the end asks it).
bool stop_requested();

}  // namespace platform
