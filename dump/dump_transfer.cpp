#include "dump/dump_transfer.h"

#include <cstdio>

#include "midi/keyboard_sysex.h"
#include "midi/mpu401_driver.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/program.h"

namespace dump {

namespace {
constexpr std::size_t dots_every = 1000;   // one progress dot per 1000 bytes
constexpr std::size_t block_bytes = 250;   // bytes sent between two ticks
constexpr std::uint32_t ticks_before_block = 1;
constexpr std::uint32_t ticks_after_last = 2;

void say(const char* text) {
  std::FILE* out = platform::std_out();
  std::fputs(text, out);
  std::fflush(out);  // a row of dots is seen as it grows
}
}  // namespace

void receive_dump(DumpBuffer& buffer) {
  bool key = false;
  for (;;) {
    if (platform::dos_key_waiting()) {
      key = true;
      break;
    }
    if (mpu_get() == keyboard_sysex::start) break;
  }
  if (key) {
    say("Aborted\n");
    mpu_close();
    platform::exit_program(1);
  }

  say("Receiving");
  buffer[0] = keyboard_sysex::start;
  for (std::size_t pos = 1; pos < dump_bytes; ++pos) {
    if (platform::dos_key_waiting()) break;
    if (pos % dots_every == 0) say(".");
    std::int16_t b;
    while ((b = mpu_get()) < 0) {
      if (platform::dos_key_waiting()) break;
    }
    if (b < 0) break;
    buffer[pos] = static_cast<std::uint8_t>(b);
  }
  say("done\n");
  if (platform::dos_key_waiting()) (void)platform::dos_read_key();
}

void wait_ticks(std::uint32_t n) {
  const std::uint32_t start = platform::bios_ticks();
  for (;;) {
    std::uint32_t t = platform::bios_ticks();
    if (t >= start + n || t < start) return;
  }
}

int send_dump_file(DumpBuffer& buffer, const char* name) {
  std::FILE* f = platform::dos_fopen(name, "rb");
  if (!f) return 0;
  std::size_t count = std::fread(buffer.data(), 1, buffer.size(), f);
  // Half a file sent as if it were whole would be worse than nothing sent.
  const bool unreadable = std::ferror(f) != 0;
  std::fclose(f);
  if (unreadable) return 0;
  for (std::size_t j = 0; j < count; ++j) {
    if (j % block_bytes == 0) wait_ticks(ticks_before_block);
    (void)mpu_put(buffer[j]);  // a byte the card does not take is skipped
  }
  wait_ticks(ticks_after_last);
  return 1;
}

}  // namespace dump
