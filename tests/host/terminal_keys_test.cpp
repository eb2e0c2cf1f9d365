// What the terminal's bytes become as PC keys.

#include "host/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::char_key;
using platform::extended_key;
using platform::Key;
using platform::TerminalKeyDecoder;
namespace scan = platform::scan;
namespace ascii = platform::ascii;

constexpr platform::Micros wait = TerminalKeyDecoder::esc_wait;

// All bytes at once, then the clock runs past the Esc wait.
std::vector<Key> decode(const std::string& bytes) {
  TerminalKeyDecoder d;
  std::vector<Key> keys;
  for (char c : bytes) d.feed(static_cast<std::uint8_t>(c), 0, keys);
  d.tick(wait, keys);
  return keys;
}

std::string show(const std::vector<Key>& keys) {
  std::string s;
  for (Key k : keys) s += k.extended() ? "[0," + std::to_string(k.scan) + "]" : "[" + std::to_string(k.code) + "]";
  return s;
}

// The bytes of a case as a reader can see them: ESC, or hex beyond ASCII.
std::string printable(const std::string& bytes) {
  std::string s;
  for (char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b == 0x1B) s += "ESC";
    else if (b < 0x20 || b >= 0x7F)
      s += "\\x" + std::string(1, "0123456789ABCDEF"[b >> 4]) + "0123456789ABCDEF"[b & 15];
    else s += ch;
  }
  return s;
}

TEST(TerminalKeys, DecodesEachKnownInput) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  // clang-format off
  const Case cases[] = {
      {"\x1b[A", {extended_key(scan::up)}},
      {"\x1b[B", {extended_key(scan::down)}},
      {"\x1b[C", {extended_key(scan::right)}},
      {"\x1b[D", {extended_key(scan::left)}},
      {"\x1bOA", {extended_key(scan::up)}},  // application cursor keys
      {"\x1bOD", {extended_key(scan::left)}},
      {"\x1b[H", {extended_key(scan::home)}},
      {"\x1b[F", {extended_key(scan::end)}},
      {"\x1bOH", {extended_key(scan::home)}},
      {"\x1b[1~", {extended_key(scan::home)}},
      {"\x1b[4~", {extended_key(scan::end)}},
      {"\x1b[2~", {extended_key(scan::ins)}},
      {"\x1b[3~", {extended_key(scan::del)}},
      {"\x1b[5~", {extended_key(scan::page_up)}},
      {"\x1b[6~", {extended_key(scan::page_down)}},
      {"\x1bOP", {extended_key(scan::f1)}},
      {"\x1b[11~", {extended_key(scan::f1)}},
      {"\x1b[21~", {extended_key(scan::f10)}},
      {"\x1b[23~", {extended_key(scan::f11)}},
      {"\x1b[24~", {extended_key(scan::f12)}},
      {"\x1b[[A", {extended_key(scan::f1)}},  // the Linux console's F1..F5
      {"\x1b[[E", {extended_key(scan::f1 + 4)}},
      {"\x1b[E", {extended_key(scan::keypad_5)}},
      {"\x1bOE", {extended_key(scan::keypad_5)}},
      {"\x1b[G", {extended_key(scan::keypad_5)}},
      {"\x7f", {char_key(ascii::backspace)}},
      {"\x08", {char_key(ascii::backspace)}},
      {"\r", {char_key(ascii::enter)}},
      {"\n", {char_key(ascii::enter)}},
      {"a5+ ", {char_key('a'), char_key('5'), char_key('+'), char_key(' ')}},
      {"\x1b", {char_key(ascii::esc)}},
      {"\x1b\x1b", {char_key(ascii::esc), char_key(ascii::esc)}},  // Esc twice
      {"\x1b\x1b[A", {char_key(ascii::esc), extended_key(scan::up)}},
      {"\x1bx" "q", {char_key('q')}},  // Alt and a key is no key: no stray Esc, no letter
      {"\x1b\r", {}},
      {"\x1b\xC3\xA9", {}},
      {"\x1b[Ab", {extended_key(scan::up), char_key('b')}},
      {"\x1b[1;5A", {}},  // unknown sequences give nothing, not Esc and letters
      {"\x1b[Zq", {char_key('q')}},
      {"\x1b[1", {}},  // an unfinished sequence is dropped at the wait
      {"\x1bO", {}},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(show(decode(c.bytes)), show(c.keys)) << printable(c.bytes);
}

// A character typed in UTF-8 is one key, its code page 437 code, as the PC's
// keyboard gives it; a character the code page lacks, or broken UTF-8, gives none.
TEST(TerminalKeys, AUtf8CharacterIsOneKeyInTheCodePage) {
  struct Case {
    std::string bytes;
    std::vector<Key> keys;
  };
  // clang-format off
  const Case cases[] = {
      {"\xC3\xA9", {char_key(0x82)}},                    // é
      {"\xC3\xA9\xC3\x9C!", {char_key(0x82), char_key(0x9A), char_key('!')}},  // éÜ!
      {"\xC2\xA0", {char_key(0xFF)}},                    // no-break space, the last code
      {"\xE2\x96\x91", {char_key(0xB0)}},                // ░, three bytes
      {"\xE2\x82\xAC", {}},                             // € is not in the code page
      {"\xF0\x9F\x98\x80x", {char_key('x')}},           // nor is an emoji
      // Glyphs of the control codes stay glyphs: "←" is not an Esc, "♪" no Enter.
      {"\xE2\x86\x90\xE2\x99\xAA\xE2\x8C\x82", {}},
      {"\xA9" "a", {char_key('a')}},                         // a continuation without its lead
      {"\xC3" "a", {char_key('a')}},                         // a lead cut short by a character
      {"\xE2\x96\x1b[A", {extended_key(scan::up)}},      // ... or by a sequence
      {"\xC3", {}},                                      // ... or by the end of input
      {"\xFF\xFEz", {char_key('z')}},                     // bytes that UTF-8 never uses
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(show(decode(c.bytes)), show(c.keys)) << printable(c.bytes);
}

TEST(TerminalKeys, AUtf8CharacterMayArriveInPiecesButAnUnfinishedOneIsDropped) {
  TerminalKeyDecoder d;
  std::vector<Key> keys;
  d.feed(0xC3, 0, keys);
  ASSERT_EQ(d.deadline(), wait);
  d.feed(0xA9, wait - 1, keys);
  EXPECT_EQ(show(keys), show({char_key(0x82)}));
  EXPECT_FALSE(d.deadline());

  // A lead whose rest never comes is forgotten: what comes later stands alone.
  keys.clear();
  d.feed(0xC3, 2 * wait, keys);
  d.tick(3 * wait, keys);
  EXPECT_FALSE(d.deadline());
  d.feed(0xA9, 3 * wait, keys);
  d.feed('a', 3 * wait, keys);
  EXPECT_EQ(show(keys), show({char_key('a')}));
}

TEST(TerminalKeys, ALoneEscIsAKeyOnlyOnceTheWaitHasPassed) {
  TerminalKeyDecoder d;
  std::vector<Key> keys;
  d.feed(0x1B, 1000, keys);
  ASSERT_EQ(d.deadline(), 1000 + wait);
  d.tick(1000 + wait - 1, keys);
  EXPECT_TRUE(keys.empty());
  d.tick(1000 + wait, keys);
  EXPECT_EQ(show(keys), show({char_key(ascii::esc)}));
  EXPECT_FALSE(d.deadline());

  // After the wait, "[" is just a key again.
  keys.clear();
  d.feed('[', 1000 + 2 * wait, keys);
  EXPECT_EQ(show(keys), show({char_key('[')}));
}

TEST(TerminalKeys, ASequenceMayArriveInPiecesWithinTheWait) {
  TerminalKeyDecoder d;
  std::vector<Key> keys;
  d.feed(0x1B, 0, keys);
  d.tick(wait / 3, keys);
  d.feed('[', wait / 3, keys);
  d.tick(2 * wait / 3, keys);
  d.feed('A', 2 * wait / 3, keys);
  d.tick(2 * wait, keys);
  EXPECT_EQ(show(keys), show({extended_key(scan::up)}));
}

}  // namespace
