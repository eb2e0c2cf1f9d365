/*
 * Checks the two configured colours, replaces one whose text and background are equal with its
 * default, and reports that on the error stream. The table points at the config variables
 * themselves, so the replacement holds for whatever reads them afterwards; what was drawn before
 * keeps the old colour.
 */
#include "editor/readable_colours.h"

#include <array>
#include <cstdint>
#include <cstdio>

#include "common/config.h"
#include "platform/dos.h"

namespace editor {

namespace {

constexpr std::array<const char*, 16> colour_names{
    "black",     "blue",       "green",       "cyan",       "red",       "magenta",       "brown",  "light grey",
    "dark grey", "light blue", "light green", "light cyan", "light red", "light magenta", "yellow", "white"};

constexpr int nibble = 0x0F;
constexpr int background_shift = 4;

struct Colour {
  const char* key;  // the word of kez.cfg
  std::uint16_t* value;
  std::uint16_t standard;  // what the file gives when it names none
};

const std::array<Colour, 2> colours{{
    {"screen", &config::screen_colour, 0x07},
    {"fields", &config::field_colour, 0x0F},
}};

constexpr const char* unreadable_line =
    "kez.cfg: %s %02X is %s on %s, which cannot be read: the form uses %s %02X (%s on %s)\n";
constexpr const char* expected_line =
    "kez.cfg takes \"screen\" and \"fields\" as hexadecimal colours, background then text: screen 1F is white "
    "on blue, fields 4E yellow on red\n";

// The mask keeps the index within the 16 names.
const char* foreground_of(int attribute) { return colour_names[static_cast<std::size_t>(attribute & nibble)]; }
const char* background_of(int attribute) {
  return colour_names[static_cast<std::size_t>((attribute >> background_shift) & nibble)];
}

}  // namespace

void make_colours_readable() {
  bool said = false;
  std::FILE* err = platform::std_err();
  for (const Colour& c : colours) {
    const int attribute = *c.value & 0xFF;  // what the screen takes of it
    // The low four bits are the text, the next four the background: 0x44 is red on red and gets
    // replaced, 0x4E is yellow on red and stays.
    if ((attribute & nibble) != ((attribute >> background_shift) & nibble)) continue;
    std::fprintf(err, unreadable_line, c.key, attribute, foreground_of(attribute), background_of(attribute), c.key,
                 c.standard, foreground_of(c.standard), background_of(c.standard));
    *c.value = c.standard;
    said = true;
  }
  // Printed once after the loop, even when both colours were replaced.
  if (said) std::fputs(expected_line, err);
  std::fflush(err);
}

}  // namespace editor
