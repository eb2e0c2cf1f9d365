#pragma once
// The virtual PC a program runs on when started from the host's shell: built
// from the settings in the environment, with the card's cable going to the
// virtual instrument, a host MIDI device or nowhere.

#include <memory>

#include "platform/program.h"

namespace programs {

// How the program meets its user: lines on the standard streams with keys read
// one at a time (kezdump, kezacc), or the 80x25 screen on the terminal (kez).
enum class Face { line, screen };

// Runs a program on the PC the environment describes; gives the exit status. A
// setting that cannot be honoured ends it before it starts, with one line on
// the error stream (and, for a device that will not open, advice below it) and
// status 1.
int run_host_program(const char* name, Face face, const platform::MainRoutine& main_routine, int argc, char** argv);

}  // namespace programs
