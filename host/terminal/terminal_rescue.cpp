/*
 * Gives the terminal back when the program ends without unwinding. exit() and std::terminate call
 * the newest guard's restore function, while a fatal signal only writes bytes and modes stored
 * beforehand in `rescue`. The first guard installs the handlers and the last one puts the earlier
 * ones back. A signal touches the terminal only while the guard is armed.
 */
#include "host/terminal/terminal_rescue.h"

#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace platform {

namespace {
constexpr std::array<int, 5> fatal_signals{SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

// What a fatal signal needs, ready before it comes.
struct Rescue {
  int fd = -1;
  termios saved{};
  bool have_saved = false;
  std::array<char, 256> reset{};
  std::size_t reset_length = 0;
  volatile std::sig_atomic_t armed = 0;
};
Rescue rescue;

const TerminalRescue* guarded = nullptr;  // the newest guard
const std::function<void()>* guarded_restore = nullptr;
int guards = 0;
std::terminate_handler previous_terminate = nullptr;
std::array<struct sigaction, fatal_signals.size()> previous_fatal{};

extern "C" void on_fatal_signal(int sig) {
  // Only what is safe in a signal handler: a write and the saved modes.
  if (rescue.armed) {
    ssize_t ignored = write(rescue.fd, rescue.reset.data(), rescue.reset_length);
    (void)ignored;
    if (rescue.have_saved) tcsetattr(rescue.fd, TCSANOW, &rescue.saved);
  }
  // With the default action back, raising the signal again ends the process by that same signal,
  // so its parent sees the true cause.
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void restore_guarded() {
  // Null once the newest guard is gone; the exit hook stays registered and then does nothing.
  if (guarded_restore) (*guarded_restore)();
}

void on_terminate() {
  restore_guarded();
  if (previous_terminate) previous_terminate();
  std::abort();
}

void install_handlers() {
  static bool at_exit_registered = false;  // atexit() cannot be taken back: once is enough
  if (!at_exit_registered) {
    at_exit_registered = true;
    std::atexit(restore_guarded);
  }
  previous_terminate = std::set_terminate(on_terminate);
  struct sigaction sa {};
  sa.sa_handler = on_fatal_signal;
  sigemptyset(&sa.sa_mask);
  // SA_NODEFER leaves the signal unblocked, so the raise() in the handler acts at once;
  // SA_RESETHAND gives a second fault inside the handler the default action.
  sa.sa_flags = SA_RESETHAND | SA_NODEFER;
  for (std::size_t i = 0; i < fatal_signals.size(); ++i) sigaction(fatal_signals[i], &sa, &previous_fatal[i]);
}

void put_back_handlers() {
  if (std::get_terminate() == on_terminate) std::set_terminate(previous_terminate);
  for (std::size_t i = 0; i < fatal_signals.size(); ++i)
    put_back_if_ours(fatal_signals[i], on_fatal_signal, previous_fatal[i]);
}
}  // namespace

bool put_back_if_ours(int sig, void (*ours)(int), const struct sigaction& previous) {
  struct sigaction now {};
  if (sigaction(sig, nullptr, &now) != 0) return false;
  // A handler somebody installed later stays in place.
  if ((now.sa_flags & SA_SIGINFO) || now.sa_handler != ours) return false;
  return sigaction(sig, &previous, nullptr) == 0;
}

TerminalRescue::TerminalRescue(int fd, std::function<void()> restore) : restore_(std::move(restore)) {
  guarded = this;
  guarded_restore = &restore_;
  rescue.armed = 0;
  rescue.fd = fd;
  // The modes are saved here, so construct the guard before changing them.
  rescue.have_saved = tcgetattr(fd, &rescue.saved) == 0;
  if (guards++ == 0) install_handlers();
}

TerminalRescue::~TerminalRescue() {
  // An older guard's end leaves the newer one's state alone.
  if (guarded == this) {
    guarded = nullptr;
    guarded_restore = nullptr;
    rescue.armed = 0;
  }
  if (--guards == 0) put_back_handlers();
}

void TerminalRescue::set_reset(std::string_view bytes) {
  if (guarded != this) return;
  // Bytes beyond 256 are cut off: 300 given, 256 kept.
  rescue.reset_length = std::min(bytes.size(), rescue.reset.size());
  std::memcpy(rescue.reset.data(), bytes.data(), rescue.reset_length);
}

void TerminalRescue::arm(bool taken) {
  if (guarded == this) rescue.armed = taken ? 1 : 0;
}

}  // namespace platform
