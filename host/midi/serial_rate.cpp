#include "host/midi/serial_rate.h"

// The kernel's own termios: termios2 carries the speed as a number. <termios.h>
// must not be included here.
#include <asm/termbits.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

namespace {

// Device numbers of the pseudo-terminals (the kernel's list of devices):
// the old BSD pairs and the UNIX98 ones under /dev/pts, with /dev/ptmx.
constexpr unsigned bsd_pty_master_major = 2;
constexpr unsigned bsd_pty_slave_major = 3;
constexpr unsigned unix98_pty_master_first = 128;
constexpr unsigned unix98_pty_slave_last = 143;  // masters 128..135, slaves 136..143
constexpr unsigned tty_aux_major = 5;
constexpr unsigned ptmx_minor = 2;

// MIDI's rate is 31.25 kbaud within 1 %.
constexpr unsigned long tolerance_percent = 1;
constexpr unsigned long percent = 100;

bool close_to_midi_rate(unsigned long rate) {
  unsigned long off = rate > midi_baud ? rate - midi_baud : midi_baud - rate;
  return off * percent <= midi_baud * tolerance_percent;
}

bool is_pseudo_terminal(dev_t dev) {
  unsigned maj = major(dev);
  return maj == bsd_pty_master_major || maj == bsd_pty_slave_major ||
         (maj >= unix98_pty_master_first && maj <= unix98_pty_slave_last) ||
         (maj == tty_aux_major && minor(dev) == ptmx_minor);
}

std::string system_reason() { return std::strerror(errno); }

const std::string rate_name = "the MIDI rate, " + std::to_string(midi_baud) + " baud";
constexpr const char* use_instead = "; a USB-MIDI cable works on any machine";

}  // namespace

bool is_serial_port(int fd) {
  struct stat st {};
  if (!isatty(fd) || fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  return !is_pseudo_terminal(st.st_rdev);
}

unsigned long nearest_uart_rate(unsigned long baud_base, unsigned long rate) {
  if (baud_base == 0 || rate == 0) return 0;
  unsigned long divisor = (baud_base + rate / 2) / rate;
  return baud_base / (divisor == 0 ? 1 : divisor);
}

std::string set_midi_rate(int fd) {
  termios2 t{};
  if (ioctl(fd, TCGETS2, &t) != 0) return "this serial port cannot be set to " + rate_name + ": " + system_reason();
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT) | CSIZE | PARENB | CSTOPB);
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT) | CS8;
  t.c_ispeed = midi_baud;
  t.c_ospeed = midi_baud;
  if (ioctl(fd, TCSETS2, &t) != 0)
    return "this serial port cannot be set to " + rate_name + ": " + system_reason() + use_instead;

  // A driver takes the rate it can make and says which.
  termios2 now{};
  if (ioctl(fd, TCGETS2, &now) != 0) return "this serial port's rate cannot be read back: " + system_reason();
  if (!close_to_midi_rate(now.c_ospeed) || !close_to_midi_rate(now.c_ispeed))
    return "this serial port cannot run at " + rate_name + ": asked for it, it runs at " +
           std::to_string(now.c_ospeed) + " baud" + use_instead;

  // A PC's UART answers with the rate asked for, yet makes only what its clock
  // divides to: a standard port's 1.8432 MHz gives 28800, too slow for MIDI.
  serial_struct port{};
  if (ioctl(fd, TIOCGSERIAL, &port) == 0 && port.type != PORT_UNKNOWN && port.baud_base > 0) {
    unsigned long made = nearest_uart_rate(static_cast<unsigned long>(port.baud_base), midi_baud);
    if (!close_to_midi_rate(made))
      return "this serial port cannot run at " + rate_name + ": its clock (baud base " +
             std::to_string(port.baud_base) + ") makes " + std::to_string(made) + " baud at best, and MIDI needs " +
             std::to_string(midi_baud) + " within " + std::to_string(tolerance_percent) + " %" + use_instead;
  }
  return "";
}

}  // namespace platform
