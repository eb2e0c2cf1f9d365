#pragma once
// The terminal given back on the paths that unwind nothing: exit(), an
// uncaught exception (std::terminate) and the fatal signals. A signal handler
// may only write and set the terminal's modes, so what it writes is prepared
// while the program runs. The handlers stand while a guard lives; when the last
// guard goes, each is put back only where it is still ours, so that one set
// since by someone else stays.

#include <signal.h>

#include <functional>
#include <string_view>

namespace platform {

class TerminalRescue {
 public:
  // Guards the terminal on `fd`, whose modes now are the ones a fatal signal
  // sets again; `restore` gives the terminal back at exit() and on
  // std::terminate. Of several guards, the newest is the one that acts.
  TerminalRescue(int fd, std::function<void()> restore);
  ~TerminalRescue();
  TerminalRescue(const TerminalRescue&) = delete;
  TerminalRescue& operator=(const TerminalRescue&) = delete;

  // The bytes a fatal signal writes to the terminal (back to its normal screen,
  // cursor and colours); as much as the rescue holds of them.
  void set_reset(std::string_view bytes);
  // While the terminal is taken, a fatal signal writes the reset and sets the
  // modes back; while it is given back, it leaves the terminal alone.
  void arm(bool taken);

 private:
  std::function<void()> restore_;
};

// Puts `previous` back as the action of `sig` if the handler now is still
// `ours`; a handler set since by someone else stays. Whether it was put back.
bool put_back_if_ours(int sig, void (*ours)(int), const struct sigaction& previous);

}  // namespace platform
