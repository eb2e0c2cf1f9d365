#include "dump/dump_file.h"

#include <cerrno>
#include <span>
#include <vector>

#include "platform/dos.h"

namespace dump {

int save_sections(const DumpBuffer& buffer, const SectionChoice& chosen, const char* name) {
  std::vector<std::span<const std::uint8_t>> parts;
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (chosen[i]) parts.emplace_back(buffer.data() + sections[i].start, sections[i].end - sections[i].start);
  // Whole or not at all: a backup that cannot be written keeps the old one.
  const platform::WholeWrite written = platform::dos_write_file(name, parts);
  errno = written.error;
  return written ? 1 : 0;
}

bool lacks_bytes(const SectionChoice& chosen, std::size_t received) {
  for (std::size_t i = 0; i < sections.size(); ++i)
    if (chosen[i] && sections[i].end > received) return true;
  return false;
}

}  // namespace dump
