#pragma once
// The PC as the programs' code calls it: ports, the interrupt flag, the vector
// table (what DOS functions 35h and 25h do), the BIOS tick count and delays. All
// of them act on the current machine.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/machine.h"

namespace platform {

std::uint8_t inp(std::uint16_t port);
void outp(std::uint16_t port, std::uint8_t value);

void disable_interrupts();
void enable_interrupts();
bool interrupts_enabled();

Vector dos_get_vector(std::uint8_t n);          // INT 21h, AH=35h
void dos_set_vector(std::uint8_t n, Vector v);  // INT 21h, AH=25h

namespace bios {
// 1193182 Hz / 65536: about 18.2 ticks a second, counted from midnight.
constexpr double ticks_per_second = 1193182.0 / 65536.0;
constexpr std::uint32_t ticks_per_day = 0x1800B0;
}  // namespace bios

// INT 1Ah, AH=00h: ticks since midnight; returns to 0 at midnight.
std::uint32_t bios_ticks();

// A real delay of a stated length, during which the machine keeps running
// (interrupts are delivered, the card sends). Replaces the counted empty loops,
// which a modern compiler removes and which pace nothing.
void delay_us(std::uint32_t us);
void delay_ms(std::uint32_t ms);

// Pauses counted from a start, as the bytes of a message are paced: each ends
// its length after the previous one was due rather than after it ended, so a
// sleep that the host ended late is made up by the next pause, and a message
// takes its programmed time instead of that time plus every wake-up's delay.
// At most half a pause is made up: a pause is never shorter than half its
// length, so after a stall the bytes still come apart. While a pacer lives the
// host is asked for precise sleeps.
class Pacer {
 public:
  Pacer();  // the count starts now
  ~Pacer();
  Pacer(const Pacer&) = delete;
  Pacer& operator=(const Pacer&) = delete;
  void pause_us(std::uint32_t us);

 private:
  Machine& machine_;
  Micros due_;
};

// True once after the MIDI device at the far end of the card's cable has gone
// away (unplugged, its other end closed): nothing more reaches the keyboard, and
// a program that goes on without it tells its user.
bool take_cable_lost_notice();
// A word of the host's for the message row; true once for each (an empty one
// takes the last one back).
bool take_host_notice(std::string& text);

// What the panel of the instrument on the host's keys is doing (its keys made a
// piano, its audition off, no sound), for the program to show as it happens;
// empty when nothing, and where there is no such panel.
std::string panel_state();
// Before a question: the host's keys go to the program again, so that it can be
// answered (a piano on them ends).
void release_panel_keys();
// A line for the error stream once the terminal is back, after the program ends.
void say_at_end(std::string_view line);
// How the user presses the keyboard's dump button, where the host knows it
// ("F12" for the instrument on the host's keys); empty otherwise.
const std::string& dump_button();

// The PC speaker: a tone of `hz` for `ms` milliseconds. A terminal has no
// speaker; the console backend decides what a click becomes.
void speaker_click(unsigned hz, unsigned ms);

}  // namespace platform
