#pragma once
// Writing the chosen sections of a dump to a file.

#include <array>
#include <cstddef>

#include "dump/dump_image.h"

namespace dump {

// 1 when the whole file was written; 0 when it could not be created or written,
// with errno telling why. The file is replaced whole or not at all: on a
// failure an old file of the name is as it was.
int save_sections(const DumpBuffer& buffer, const SectionChoice& chosen, const char* name);

// Whether a file of the chosen sections holds bytes that never arrived, when
// only the first `received` bytes of the dump did.
bool lacks_bytes(const SectionChoice& chosen, std::size_t received);

}  // namespace dump
