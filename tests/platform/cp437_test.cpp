/*
 * Checks the conversion between code page 437 and Unicode in both directions. A table pins single
 * glyphs, then whole ranges are tested for properties that a slip in the table would break. The
 * last test feeds in host text that has no equivalent.
 */
#include "platform/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace platform {
namespace {

// In C++20 a u8 literal is made of char8_t and does not convert to std::string, so the same bytes
// are read as char.
std::string u8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

TEST(Cp437, GlyphsOfTheScreen) {
  struct Case {
    std::uint8_t code;
    std::string utf8;
  };
  // clang-format off
  const Case cases[] = {
      {0xB3, u8(u8"│")}, {0xB4, u8(u8"┤")}, {0xB5, u8(u8"╡")}, {0xB8, u8(u8"╕")}, {0xBA, u8(u8"║")},
      {0xBF, u8(u8"┐")}, {0xC0, u8(u8"└")}, {0xC3, u8(u8"├")}, {0xC4, u8(u8"─")}, {0xC6, u8(u8"╞")},
      {0xCA, u8(u8"╩")}, {0xCB, u8(u8"╦")}, {0xCD, u8(u8"═")}, {0xD5, u8(u8"╒")}, {0xD9, u8(u8"┘")},
      {0xDA, u8(u8"┌")}, {0xDB, u8(u8"█")}, {0xB0, u8(u8"░")}, {0x01, u8(u8"☺")}, {0x7F, u8(u8"⌂")},
      {0x82, u8(u8"é")}, {0x9B, u8(u8"¢")}, {0xAF, u8(u8"»")}, {0xE1, u8(u8"ß")}, {0xE3, u8(u8"π")},
      {0xF8, u8(u8"°")}, {0xFE, u8(u8"■")}, {0xFF, u8(u8"\u00A0")}, {'A', "A"}, {'~', "~"},
      {0x00, " "},  // the PC shows a blank
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(cp437_to_utf8(c.code), c.utf8) << std::hex << int{c.code};
}

TEST(Cp437, TheLineDrawingRangeIsAllBoxDrawing) {
  for (int c = 0xB3; c <= 0xDA; ++c) {
    char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(c));
    EXPECT_TRUE(u >= 0x2500 && u <= 0x257F) << std::hex << c;
  }
}

TEST(Cp437, EveryCodeHasItsOwnGlyphAndComesBackFromIt) {
  std::set<char32_t> seen;
  // Starts at 1 because code 0 is shown as a blank, the glyph of 0x20, and would fail as a
  // duplicate.
  for (int c = 1; c < 256; ++c) {
    std::uint8_t code = static_cast<std::uint8_t>(c);
    EXPECT_TRUE(seen.insert(cp437_to_unicode(code)).second) << "glyph used twice: " << std::hex << c;
    EXPECT_EQ(utf8_to_cp437(cp437_to_utf8(code)), std::string(1, static_cast<char>(code))) << std::hex << c;
  }
}

TEST(Cp437, HostTextWithoutAGlyphBecomesAQuestionMark) {
  EXPECT_EQ(utf8_to_cp437(u8(u8"caf\u00e9 \u20ac")), "caf\x82 ?");  // é is there, the euro is not
  // The stray 0xFF and the lead byte 0xC3 with nothing after it give one question mark each. The
  // split keeps "b" from being read as a hex digit.
  EXPECT_EQ(utf8_to_cp437("a\xFF"
                          "b\xC3"),
            "a?b?");  // not UTF-8 at all, cut short
  // Code 9 has a glyph of its own, but a tab in host text is not turned into it.
  EXPECT_EQ(utf8_to_cp437("tab\there"), "tab?here");
}

}  // namespace
}  // namespace platform
