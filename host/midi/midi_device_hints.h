#pragma once
// What to tell someone whose MIDI device would not open: the MIDI devices this
// machine has (ALSA raw MIDI ports with their cards' names, OSS MIDI nodes,
// serial ports), and what to do about a device that is not there, one the user
// may not use, or one another program holds. Everything is read under a root
// folder ("/" on the host), so that a test can lay out a /dev, /proc and /sys of
// its own; the paths shown are always the host's.

#include <string>
#include <vector>

namespace platform {

struct MidiPortEntry {
  std::string path;         // as the user names it: /dev/snd/midiC1D0
  std::string alsa_name;    // hw:1,0 for an ALSA raw MIDI port, else ""
  std::string description;  // the card's name, "serial port", ...; may be ""
};

// ALSA's ports in card and device order, then /dev/midi*, then the serial ports:
// /dev/ttyS* that have a UART behind them and carry no system console,
// /dev/ttyUSB*, /dev/ttyACM*.
std::vector<MidiPortEntry> list_midi_ports(const std::string& root);

// Advice for PATH that could not be opened for the reason ERROR_NUMBER (an errno
// value): lines that each begin with two spaces and end with a line end; "" when
// the reason needs none.
std::string open_failure_hint(const std::string& path, int error_number, const std::string& root = "/");

}  // namespace platform
