#pragma once
// Receiving a bulk dump from the keyboard and sending a dump file back.

#include <cstddef>
#include <cstdint>

#include "dump/dump_image.h"

namespace dump {

// Fills the buffer from the MIDI input, from the first 0xF0 on, passing over
// real-time bytes. A key before the dump begins aborts the program; a key
// during it ends the receive early. Gives the number of bytes stored (the
// rest of the buffer is as it was).
std::size_t receive_dump(DumpBuffer& buffer);

// Sends the file's bytes (at most a whole dump) paced by the BIOS clock,
// leaving out real-time bytes, which no dump holds.
// Gives 1 when sent, 0 when the file could not be opened or read (nothing is
// sent then).
int send_dump_file(DumpBuffer& buffer, const char* name);

// Waits until the BIOS tick count has moved on by n, or has gone back (midnight).
void wait_ticks(std::uint32_t n);

}  // namespace dump
