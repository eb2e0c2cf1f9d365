#pragma once
// The editor's form: 25 constant rows with 37 numbered fields, and the
// variable areas drawn into it (values, patch name, current file name).

#include <array>
#include <cstdint>
#include <string_view>

#include "editor/voice_data.h"
#include "platform/cp437.h"

namespace editor {

// One row of the form in screen characters (code page 437).
struct FormLine {
  std::array<char, 80> text{};
  std::uint8_t length = 0;
  constexpr std::string_view view() const { return {text.data(), length}; }
};

namespace form_detail {
// A character of a form row as its screen character: printable ASCII as itself,
// anything else from the code page's upper half, where the frame glyphs are (a
// glyph of a control code would act as one when written).
constexpr std::uint8_t screen_char(char32_t c) {
  constexpr std::size_t first_high = 0x80;
  if (c >= U' ' && c < 0x7F) return static_cast<std::uint8_t>(c);
  for (std::size_t code = first_high; code < platform::cp437_unicode.size(); ++code)
    if (platform::cp437_unicode[code] == c) return static_cast<std::uint8_t>(code);
  throw "a character the screen does not have";  // a compile-time error in a constant
}

// A row written in UTF-8 in the source, as screen characters.
constexpr FormLine form_line(std::u8string_view utf8) {
  FormLine line;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    char32_t c = b;
    int extra = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    if (extra) c = b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += 1 + extra;
    line.text.at(line.length++) = static_cast<char>(screen_char(c));
  }
  return line;
}
}  // namespace form_detail

constexpr int form_rows = 25;
// Cell (80, 25), written straight to the screen.
constexpr std::uint8_t last_cell_char = form_detail::screen_char(U'┘');

constexpr std::array<FormLine, form_rows> form_lines{{
    form_detail::form_line(u8"╒═════════════════════════════════════════════╦════════════════════════════════╕"),
    form_detail::form_line(u8"│ Bank  (00) __  :                            ║   Current File :               │"),
    form_detail::form_line(u8"╞═════════════════════════════════════════════╩════════════════════════════════╡"),
    form_detail::form_line(u8"│ ENVELOPE     Attack    Decay1    DecLevel       Decay2    Release   Sustain  │"),
    form_detail::form_line(u8"│ Modulator    (01) __   (03) __   (05) __        (07) __   (09) __   (11) __  │"),
    form_detail::form_line(u8"│ Carrier      (02) __   (04) __   (06) __        (08) __   (10) __   (12) __  │"),
    form_detail::form_line(u8"├──────────────────────────────────────────────────────────────────────────────┤"),
    form_detail::form_line(u8"│ LEVEL        TotLevel  ScaleLow  ScaleHigh      RateScale AmpModEn  FeedBack │"),
    form_detail::form_line(u8"│ Modulator    (13) __   (15) __   (17) __        (19) __   (21) __            │"),
    form_detail::form_line(u8"│ Carrier      (14) __   (16) __   (18) __        (20) __   (22) __   (23) __  │"),
    form_detail::form_line(u8"├──────────────────────────────────────────────────────────────────────────────┤"),
    form_detail::form_line(u8"│ TIMBRE       SinTable  Frequency                Detune    Coarse             │"),
    form_detail::form_line(u8"│ Modulator    (24) __   (26) __                  (28) __   (30) __            │"),
    form_detail::form_line(u8"│ Carrier      (25) __   (27) __                  (29) __   (31) __            │"),
    form_detail::form_line(u8"╞══════════════════════════════════════════════════════════════════════════════╡"),
    form_detail::form_line(u8"│ Vibrato Level  (32) __     Vibrato Enable (34) __    Vibrato Delay  (36) __  │"),
    form_detail::form_line(u8"│ Tremolo Level  (33) __     Sustain Enable (35) __                            │"),
    form_detail::form_line(u8"╞══════════════════════════════════════════════════════════════════════════════╡"),
    form_detail::form_line(u8"│                                                                              │"),
    form_detail::form_line(u8"│                                                                              │"),
    form_detail::form_line(u8"╞══════════════════════════════════════════════════════════════════════════════╡"),
    form_detail::form_line(u8"│  (80) Load from File    (82) Save to File   (84) Read Patch      (90) DOS    │"),
    form_detail::form_line(u8"│  (81) Load from Synth   (83) Patch Name     (85) Swap Backup     (99) EXIT   │"),
    form_detail::form_line(u8"├──────────────────────────────────────────────────────────────────────────────┤"),
    // The 80th cell of the last row is written separately: text there would scroll.
    form_detail::form_line(u8"└────── Tonvex ────────────────────────────────────────────────────────────────"),
}};

static_assert(
    [] {
      for (int row = 0; row < form_rows - 1; ++row)
        if (form_lines[row].length != 80) return false;
      return form_lines[form_rows - 1].length == 79;
    }(),
    "every row fills the screen's width, the last one but for its corner");

// The row a terminal one row short of the screen leaves out: the rule between
// the legend and the bottom edge, which closes the legend's box as well alone.
constexpr int frame_only_row = 24;

static_assert(
    [] {
      constexpr std::string_view frame_glyphs = "\xB3\xB4\xC3\xC4";  // │ ┤ ├ ─
      for (char c : form_lines[frame_only_row - 1].view())
        if (frame_glyphs.find(c) == std::string_view::npos) return false;
      return true;
    }(),
    "the row left out holds nothing but frame");

// Where a field's value stands on the form and the largest value it takes.
struct FieldPlace {
  std::string_view key;  // a key of param_table
  std::uint8_t row;
  std::uint8_t column;
  std::uint8_t maximum;  // field 00 takes 1..maximum + 1, the others 0..maximum
};

constexpr int field_count = 37;

// clang-format off
constexpr std::array<FieldPlace, field_count> field_layout{{
    {"bank", 2, 14, 4},
    {"mar", 5, 21, 63},   {"car", 6, 21, 63},
    {"md1r", 5, 31, 63},  {"cd1r", 6, 31, 63},
    {"md1l", 5, 41, 15},  {"cd1l", 6, 41, 15},
    {"md2r", 5, 56, 63},  {"cd2r", 6, 56, 63},
    {"mrr", 5, 66, 15},   {"crr", 6, 66, 15},
    {"msrr", 5, 76, 15},  {"csrr", 6, 76, 15},
    {"mtl", 9, 21, 99},   {"ctl", 10, 21, 99},
    {"mlkl", 9, 31, 15},  {"clkl", 10, 31, 15},
    {"mlkh", 9, 41, 15},  {"clkh", 10, 41, 15},
    {"mrks", 9, 56, 3},   {"crks", 10, 56, 3},
    {"mamen", 9, 66, 1},  {"camen", 10, 66, 1},
    {"fb", 10, 76, 7},
    {"msin", 13, 21, 3},  {"csin", 14, 21, 3},
    {"mmul", 13, 31, 15}, {"cmul", 14, 31, 15},
    {"mdt1", 13, 56, 15}, {"cdt1", 14, 56, 15},
    {"mdt2", 13, 66, 1},  {"cdt2", 14, 66, 1},
    {"pms", 16, 23, 7},
    // Two bits wide: 0..3 is what the keyboard can hold, so what is shown is what is stored.
    {"ams", 17, 23, 3},
    {"v", 16, 50, 1},     {"s", 17, 50, 1},
    {"vdt", 16, 76, 99},
}};
// clang-format on

// The param_table entry of each field, looked up by its key once, here.
constexpr std::array<std::uint8_t, field_count> field_params = [] {
  std::array<std::uint8_t, field_count> index{};
  for (int f = 0; f < field_count; ++f) {
    const int found = param_lookup(field_layout[static_cast<std::size_t>(f)].key);
    if (found < 0) throw "a field whose key is not in param_table";  // a compile-time error in a constant
    index[static_cast<std::size_t>(f)] = static_cast<std::uint8_t>(found);
  }
  return index;
}();

constexpr const Param& field_param(int field) { return param_table[field_params[static_cast<std::size_t>(field)]]; }

// The fixed areas the editor writes into the form.
namespace form_area {
constexpr int name_column = 20;  // the patch name: field 00's column + 6, its row
constexpr int name_row = 2;
constexpr int name_cells = 25;
constexpr int file_column = 66;  // the current file name
constexpr int file_row = 2;
constexpr int file_cells = 12;
constexpr int value_cells = 3;  // "%2d " in the field's place
}  // namespace form_area

// Names to the console the form's frame-only row and its message rows, which
// a terminal smaller than the screen leaves out or still shows.
void name_form_rows();
void draw_form();
// All 37 values of a packed record, the current bank's name and current_file.
void draw_values(const VoiceRecord& record);
void show_bank_name();
// Shows the last component of a path in upper case. A path without a directory
// is upper-cased in place, so that current_file, once shown, reads as shown.
void show_file_name(char* path);
void show_file_name(std::string_view path);

}  // namespace editor
