#pragma once
// A serial port at the MIDI wire rate. 31250 baud is no speed that <termios.h>
// can name, so it is set through the kernel's custom-rate interface (termios2
// with BOTHER). Kept in a file of its own: the kernel's <asm/termbits.h> and the C
// library's <termios.h> define the same names and cannot meet in one file.

#include <string>

namespace platform {

constexpr unsigned long midi_baud = 31250;

// A terminal that is a serial port: a pseudo-terminal is none, and keeps its settings.
bool is_serial_port(int fd);

// Sets the port to 31250 baud with MIDI's frame (8 data bits, no parity, one stop
// bit); the other settings stay as they are. "" when it runs at that rate, else
// why it cannot, as a sentence.
std::string set_midi_rate(int fd);

// The rate nearest `rate` that a UART of this clock (its baud base, the clock
// over 16) makes by a whole divisor, as the kernel's serial drivers choose it.
unsigned long nearest_uart_rate(unsigned long baud_base, unsigned long rate);

}  // namespace platform
