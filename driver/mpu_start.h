#pragma once
// The open-and-check sequence each program begins its MIDI work with. On failure
// it prints the program's own message and ends the program with status 1.

#include <cstdint>

enum class MidiProgram { kez, kezacc, kezdump };

void mpu_start(std::uint16_t port, std::uint16_t irq, MidiProgram program);
