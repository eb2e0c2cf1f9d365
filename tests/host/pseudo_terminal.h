#pragma once
// A pseudo-terminal for tests that need a terminal device: its slave end stands
// for a serial port or the keyboard's MIDI device, its master for the far end.
// No <termios.h>: a test that includes the kernel's termios may use it too.

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

namespace platform_test {

// The master end of a new pseudo-terminal, with the path of its slave end in
// `slave_path`; -1 when the host gives none.
inline int open_pseudo_terminal(std::string& slave_path) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0) return -1;
  const char* slave = grantpt(master) == 0 && unlockpt(master) == 0 ? ptsname(master) : nullptr;
  if (!slave) {
    close(master);
    return -1;
  }
  slave_path = slave;
  return master;
}

}  // namespace platform_test
