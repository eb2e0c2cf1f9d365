#pragma once
// Numbers and names read from the command line and kez.cfg the way the DOS
// run-time read them, without its undefined behaviour on overflow.

#include <cstdint>
#include <string_view>

// The conversion "%x": optional white space, an optional "0x", hexadecimal
// digits. Gives the end of the digits, or null when there are none; `value` is
// then left alone. A number too large for 16 bits keeps its low 16 bits, as the
// 16-bit run-time did.
const char* read_hex(const char* text, std::uint16_t& value);

// As atoi reads: white space, a sign, the leading digits; 0 when there are none.
// A number beyond the int's range is held at its limit.
int read_decimal(const char* text);

// The programs take a file argument when it begins with an ASCII letter or a
// decimal digit, as on DOS, or when it is a host path, one that holds a "/"
// ("./x", "../x", "dir/x", an absolute path). "_x", ".x" and "\x" are still refused.
bool is_file_argument(const char* text);

// Where the last component of a file name starts: after its last "/" or "\".
std::size_t last_component(std::string_view name);
// Whether the last component holds a dot: "../banks/piano" has no extension.
bool has_extension(std::string_view name);

char ascii_lower(char c);
