// The terminal key decoder on any byte stream, each byte after a pause that the
// input gives (bytes in pairs: the pause in 0.2 ms steps, then the byte), with
// the backend's tick whenever the decoder's deadline has passed. A stream never
// yields more keys than it has bytes, an extended key or an Esc key only from
// an Esc, a character from the code page's upper half only from a UTF-8 lead
// byte; and once the wait is over nothing stays open.

#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/terminal/terminal_keys.h"

namespace {

constexpr platform::Micros pause_step = 200;
constexpr std::uint8_t esc_byte = 0x1B;
constexpr std::uint8_t del_byte = 0x7F;
constexpr std::uint8_t line_feed = 0x0A;
constexpr std::uint8_t first_high = 0x80;
bool is_utf8_lead(std::uint8_t b) { return b >= 0xC0 && b < 0xF8; }

struct Counts {
  std::size_t bytes = 0, escs = 0, leads = 0;
};

// What the keys so far came to; each key is looked at once.
struct Tally {
  std::size_t seen = 0, esc_keys = 0, extended = 0, high = 0;
};

void check(const std::vector<platform::Key>& keys, const Counts& fed, Tally& t) {
  for (; t.seen < keys.size(); ++t.seen) {
    const platform::Key k = keys[t.seen];
    if (k.extended() && k.scan != 0) ++t.extended;  // a NUL byte comes through as code 0, scan 0
    if (k.code == esc_byte) ++t.esc_keys;
    if (k.code >= first_high) ++t.high;
    FUZZ_CHECK(k.code != del_byte && k.code != line_feed, "DEL is Backspace and LF is Enter");
  }
  FUZZ_CHECK(keys.size() <= fed.bytes, "no more keys than bytes");
  FUZZ_CHECK(t.esc_keys + t.extended <= fed.escs, "an Esc key or an extended key only from an Esc");
  FUZZ_CHECK(t.high <= fed.leads, "a character beyond ASCII only from a UTF-8 lead byte");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  platform::TerminalKeyDecoder decoder;
  std::vector<platform::Key> keys;
  Counts fed;
  Tally tally;
  platform::Micros now = 0;
  for (std::size_t i = 0; i + 1 < size; i += 2) {
    now += data[i] * pause_step;
    if (auto d = decoder.deadline(); d && now >= *d) decoder.tick(now, keys);
    const std::uint8_t byte = data[i + 1];
    decoder.feed(byte, now, keys);
    ++fed.bytes;
    fed.escs += byte == esc_byte;
    fed.leads += is_utf8_lead(byte);
    check(keys, fed, tally);
  }
  if (auto d = decoder.deadline()) {
    FUZZ_CHECK(*d <= now + platform::TerminalKeyDecoder::esc_wait, "the deadline is within the wait");
    decoder.tick(*d, keys);
  }
  FUZZ_CHECK(!decoder.deadline(), "nothing stays open once the wait is over");
  check(keys, fed, tally);
  return 0;
}
