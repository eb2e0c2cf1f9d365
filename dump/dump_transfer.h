#pragma once
// Receiving a bulk dump from the keyboard and sending a dump file back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "dump/dump_image.h"

namespace dump {

// Fills the buffer from the MIDI input, from the first 0xF0 on, passing over
// real-time bytes. A key before the dump begins aborts the program; a key
// during it ends the receive early. Gives the number of bytes stored (the
// rest of the buffer is as it was).
std::size_t receive_dump(DumpBuffer& buffer);

// Sends the file's bytes (at most a whole dump) paced by the BIOS clock,
// leaving out real-time bytes, which no dump holds, with a dot on the standard
// output per 1000 bytes. Gives 1 when sent; 0 when nothing was sent, with the
// reason in `refusal`: the file could not be opened or read, is no file (a
// FIFO, a device), or is not whole system-exclusive messages.
int send_dump_file(DumpBuffer& buffer, const char* name, std::string& refusal);

// Waits until the BIOS tick count has moved on by n, or has gone back (midnight).
void wait_ticks(std::uint32_t n);

}  // namespace dump
