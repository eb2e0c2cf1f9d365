#include "dump/dump_transfer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "driver/keyboard_sysex.h"
#include "driver/midi_status.h"
#include "driver/mpu401_driver.h"
#include "dump/dump_layout.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "platform/program.h"

namespace dump {

namespace {
constexpr std::size_t dots_every = 1000;  // one progress dot per 1000 bytes
constexpr std::size_t block_bytes = 250;  // bytes sent between two ticks
constexpr std::uint32_t ticks_before_block = 1;
constexpr std::uint32_t ticks_after_last = 2;

void say(const char* text) {
  std::FILE* out = platform::std_out();
  std::fputs(text, out);
  std::fflush(out);  // a row of dots is seen as it grows
}

// The next byte of the dump, passing over real-time bytes (Active Sensing,
// clock), which a keyboard or an interface may send in the middle of it; -1
// when a key ends the wait.
std::int16_t next_dump_byte() {
  for (;;) {
    if (platform::dos_key_waiting()) return -1;
    const std::int16_t b = mpu_get();
    if (b >= 0 && !midi_status::is_realtime(static_cast<std::uint8_t>(b))) return b;
  }
}
}  // namespace

std::size_t receive_dump(DumpBuffer& buffer) {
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
  std::size_t pos = 1;
  for (; pos < dump_bytes; ++pos) {
    if (platform::dos_key_waiting()) break;
    if (pos % dots_every == 0) say(".");
    const std::int16_t b = next_dump_byte();
    if (b < 0) break;
    buffer[pos] = static_cast<std::uint8_t>(b);
  }
  say("done\n");
  if (platform::dos_key_waiting()) (void)platform::dos_read_key();
  return pos;
}

void wait_ticks(std::uint32_t n) {
  const std::uint32_t start = platform::bios_ticks();
  for (;;) {
    std::uint32_t t = platform::bios_ticks();
    if (t >= start + n || t < start) return;
  }
}

int send_dump_file(DumpBuffer& buffer, const char* name, std::string& refusal) {
  std::string kind;
  std::FILE* f = platform::dos_open_regular(name, kind);
  if (!f) {
    refusal = kind.empty() ? std::string("Cannot read file ") + name + ": " + std::strerror(errno)
                           : platform::not_a_file_text(name, kind);
    return 0;
  }
  std::size_t count = std::fread(buffer.data(), 1, buffer.size(), f);
  const bool longer = count == buffer.size() && std::fgetc(f) != EOF;
  // Half a file sent as if it were whole would be worse than nothing sent.
  const int read_error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (read_error) {
    refusal = std::string("Cannot read file ") + name + ": " + std::strerror(read_error);
    return 0;
  }
  // Part of a message (a cut file), or text, would leave the keyboard in the
  // middle of a message or take it for one.
  if (auto cut = first_message_break(std::span<const std::uint8_t>(buffer.data(), count))) {
    std::string why = cut->reason;
    if (longer && cut->at == count)
      why = "it is longer than a whole dump, and its first " + std::to_string(count) + " bytes end inside a message";
    refusal = std::string(name) + " is not whole system-exclusive messages (" + why +
              "), as a file of kezdump's is; nothing was sent";
    return 0;
  }
  say("Sending");
  for (std::size_t j = 0; j < count; ++j) {
    if (j % block_bytes == 0) wait_ticks(ticks_before_block);
    if (j > 0 && j % dots_every == 0) say(".");
    // No dump holds a real-time byte: one in a file would reset or clock the
    // keyboard in the middle of a message.
    if (midi_status::is_realtime(buffer[j])) continue;
    (void)mpu_put(buffer[j]);  // a byte the card does not take is skipped
  }
  wait_ticks(ticks_after_last);
  say("done\n");
  return 1;
}

}  // namespace dump
