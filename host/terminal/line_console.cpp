/*
 * Reads bytes from a descriptor, turns them into keys through the decoder and posts these to the
 * machine. The constructor saves a terminal's modes before changing them, and restore puts them
 * back. catch_up polls first, so it never waits for input.
 */
#include "host/terminal/line_console.h"

#include <poll.h>
#include <unistd.h>

#include <array>

#include "platform/machine.h"

namespace platform {

LineConsole::LineConsole(Machine& m, int fd) : machine_(m), fd_(fd) {
  is_terminal_ = isatty(fd_) && tcgetattr(fd_, &saved_) == 0;
  if (is_terminal_) {
    termios t = saved_;
    // No line editing and no echo; signals stay, so Ctrl-C still ends the program.
    t.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    t.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR | IXON));
    // With VMIN and VTIME both 0, a read that finds nothing returns 0 at once. That is why
    // catch_up takes 0 as end of input only when the descriptor is no terminal.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    changed_ = tcsetattr(fd_, TCSANOW, &t) == 0;
  }
}

LineConsole::~LineConsole() { restore(); }

void LineConsole::restore() {
  if (changed_) tcsetattr(fd_, TCSANOW, &saved_);
  // Makes a second call harmless, as when the destructor follows an explicit restore.
  changed_ = false;
}

void LineConsole::catch_up(Micros now) {
  keys_.clear();
  decoder_.tick(now, keys_);
  if (!at_eof_ && (first_read_ || now >= last_read_ + read_interval)) {
    first_read_ = false;
    last_read_ = now;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 0) > 0) {
      std::array<std::uint8_t, 64> buf{};
      ssize_t n = read(fd_, buf.data(), buf.size());
      if (n > 0) {
        for (ssize_t i = 0; i < n; ++i) decoder_.feed(buf[static_cast<std::size_t>(i)], now, keys_);
      } else if (n == 0 && !is_terminal_) {
        at_eof_ = true;  // end of input: no key will ever wait
        machine_.keys_ended = true;
      }
    }
  }
  for (Key k : keys_) machine_.post_key(k);
}

Micros LineConsole::next_event() const {
  std::optional<Micros> d = decoder_.deadline();
  return d ? *d : never;
}

}  // namespace platform
