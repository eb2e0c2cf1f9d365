#include "dump/dump_file.h"

#include <cerrno>
#include <cstdio>

#include "platform/dos.h"

namespace dump {

int save_sections(const DumpBuffer& buffer, const SectionChoice& chosen, const char* name) {
  std::FILE* f = platform::dos_fopen(name, "wb");
  if (!f) return 0;
  bool ok = true;
  for (std::size_t i = 0; i < sections.size() && ok; ++i) {
    if (!chosen[i]) continue;
    const Section& s = sections[i];
    ok = std::fwrite(buffer.data() + s.start, 1, s.end - s.start, f) == s.end - s.start;
  }
  int saved_errno = errno;
  // A full disk may only show when the last bytes are written out at close.
  if (std::fclose(f) != 0 && ok) {
    ok = false;
    saved_errno = errno;
  }
  errno = saved_errno;
  return ok ? 1 : 0;
}

}  // namespace dump
