// The receive path of a bulk dump on any byte stream from the keyboard, with a
// key pressed once the stream has ended. Nothing before the first F0 is kept;
// from it on, the dump holds the stream's bytes in order but for real-time
// bytes, as many as a dump has and no more, and says how many; the rest of the
// buffer is left as it was. A stream without an F0 is aborted by the key.

#include <algorithm>
#include <vector>

#include "driver/keyboard_sysex.h"
#include "driver/midi_status.h"
#include "driver/mpu401_driver.h"
#include "driver/mpu_start.h"
#include "dump/dump_image.h"
#include "dump/dump_transfer.h"
#include "fuzz/fuzz_support.h"
#include "platform/keys.h"
#include "platform/program.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr platform::Micros ms = 1000;
constexpr platform::Micros key_after_stream = 20 * ms;
constexpr std::uint8_t untouched = 0x5A;

// What a dump buffer holds after receiving `stream` (the bytes after the first F0).
dump::DumpBuffer expected(const Bytes& stream) {
  dump::DumpBuffer b;
  b.fill(untouched);
  b[0] = keyboard_sysex::start;
  std::copy_n(stream.begin(), std::min(stream.size(), b.size() - 1), b.begin() + 1);
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  test_support::TestPc pc;
  mpu_driver_reset();
  mpu_start(mpu::default_port, mpu::default_irq, MidiProgram::kezdump);
  const platform::Micros start = pc.machine().now() + ms;
  pc.peer().send_at(start, Bytes(data, data + size));
  pc.keys().press_at(
      start + static_cast<platform::Micros>(size + 1) * platform::midi_wire::byte_time + key_after_stream,
      platform::char_key(' '));

  dump::DumpBuffer buffer;
  buffer.fill(untouched);
  bool aborted = false;
  std::size_t stored = 0;
  try {
    stored = dump::receive_dump(buffer);
  } catch (const platform::ProgramExit& e) {
    FUZZ_CHECK(e.status == 1, "an aborted receive ends with status 1");
    aborted = true;
  }

  const std::uint8_t* f0 = std::find(data, data + size, keyboard_sysex::start);
  FUZZ_CHECK(aborted == (f0 == data + size), "a key before any F0 aborts, and only then");
  if (aborted) return 0;
  Bytes stream;
  std::copy_if(f0 + 1, data + size, std::back_inserter(stream),
               [](std::uint8_t b) { return !midi_status::is_realtime(b); });
  FUZZ_CHECK(buffer == expected(stream), "the dump holds the stream from its first F0 on, in order, and nothing else");
  FUZZ_CHECK(stored == 1 + std::min(stream.size(), dump::dump_bytes - 1), "the receive says how many bytes it stored");
  return 0;
}
