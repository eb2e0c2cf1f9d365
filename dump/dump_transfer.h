#pragma once
// Receiving a bulk dump from the keyboard and sending a dump file back.

#include <cstdint>

#include "dump/dump_image.h"

namespace dump {

// Fills the buffer from the MIDI input, from the first 0xF0 on. A key before the
// dump begins aborts the program; a key during it ends the receive early.
void receive_dump(DumpBuffer& buffer);

// Sends the file's bytes (at most a whole dump) paced by the BIOS clock.
// Gives 1 when sent, 0 when the file could not be opened or read (nothing is
// sent then).
int send_dump_file(DumpBuffer& buffer, const char* name);

// Waits until the BIOS tick count has moved on by n, or has gone back (midnight).
void wait_ticks(std::uint32_t n);

}  // namespace dump
