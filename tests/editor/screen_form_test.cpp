#include "editor/screen_form.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "tests/editor/editor_screen.h"

namespace editor_test {
namespace {

using namespace editor;

constexpr std::string_view expected_form[form_rows] = {
    "╒═════════════════════════════════════════════╦════════════════════════════════╕",
    "│ Bank  (00) __  :                            ║   Current File :               │",
    "╞═════════════════════════════════════════════╩════════════════════════════════╡",
    "│ ENVELOPE     Attack    Decay1    DecLevel       Decay2    Release   Sustain  │",
    "│ Modulator    (01) __   (03) __   (05) __        (07) __   (09) __   (11) __  │",
    "│ Carrier      (02) __   (04) __   (06) __        (08) __   (10) __   (12) __  │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│ LEVEL        TotLevel  ScaleLow  ScaleHigh      RateScale AmpModEn  FeedBack │",
    "│ Modulator    (13) __   (15) __   (17) __        (19) __   (21) __            │",
    "│ Carrier      (14) __   (16) __   (18) __        (20) __   (22) __   (23) __  │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "│ TIMBRE       SinTable  Frequency                Detune    Coarse             │",
    "│ Modulator    (24) __   (26) __                  (28) __   (30) __            │",
    "│ Carrier      (25) __   (27) __                  (29) __   (31) __            │",
    "╞══════════════════════════════════════════════════════════════════════════════╡",
    "│ Vibrato Level  (32) __     Vibrato Enable (34) __    Vibrato Delay  (36) __  │",
    "│ Tremolo Level  (33) __     Sustain Enable (35) __                            │",
    "╞══════════════════════════════════════════════════════════════════════════════╡",
    "│                                                                              │",
    "│                                                                              │",
    "╞══════════════════════════════════════════════════════════════════════════════╡",
    "│  (80) Load from File    (82) Save to File   (84) Read Patch      (90) DOS    │",
    "│  (81) Load from Synth   (83) Patch Name     (85) Swap Backup     (99) EXIT   │",
    "├──────────────────────────────────────────────────────────────────────────────┤",
    "└────── Tonvex ────────────────────────────────────────────────────────────────┘",
};

using ScreenForm = EditorScreen;

TEST_F(ScreenForm, DrawnFormMatchesCellForCellWithoutScrolling) {
  screen.textattr(0x70);
  screen.gotoxy(1, 1);
  screen.cputs("left from before");
  draw_form();
  for (int row = 1; row <= form_rows; ++row) {
    EXPECT_EQ(row_utf8(row), expected_form[row - 1]) << "row " << row;
    EXPECT_TRUE(attributes_are(1, row, platform::Console::columns, test_screen_colour)) << "row " << row;
  }
  EXPECT_EQ(screen.current_attribute(), test_field_colour);
}

// The two tables agree: every field's number stands before its placeholder,
// and the fields name every parameter once.
TEST_F(ScreenForm, EveryFieldSitsOnItsPlaceholder) {
  std::set<std::string_view> keys;
  for (int f = 0; f < field_count; ++f) {
    const FieldPlace& place = field_layout[f];
    char label[16];
    std::snprintf(label, sizeof label, "(%02d) __", f);
    EXPECT_EQ(form_lines[place.row - 1].view().substr(place.column - 6, 7), label) << f;
    EXPECT_GE(param_lookup(place.key), 0) << place.key;
    keys.insert(place.key);
  }
  EXPECT_EQ(keys.size(), static_cast<std::size_t>(param_count));
}

// Each field's range on the form is what its parameter can hold: its whole width
// for a value stored as shown, the form's scale for the levels and the vibrato
// delay, banks 1..5. Every value of the range comes back as set, and touches no
// other field, whatever the record held around it.
TEST_F(ScreenForm, EveryFieldsRangeIsWhatItsParameterHolds) {
  const std::set<std::string_view> on_scale_99 = {"mtl", "ctl", "vdt"};
  VoiceRecord zeros{}, ones{}, mixed{};
  ones.fill(0xFF);
  for (std::size_t i = 0; i < mixed.size(); ++i) mixed[i] = static_cast<std::uint8_t>(0x5A ^ (i * 37));
  for (const FieldPlace& f : field_layout) {
    const int index = param_lookup(f.key);
    ASSERT_GE(index, 0) << f.key;
    const Param& p = param_table[static_cast<std::size_t>(index)];
    const bool bank = f.key == "bank";
    const int expected = bank ? bank_count - 1 : on_scale_99.count(f.key) ? scale_top : (1 << p.width) - 1;
    EXPECT_EQ(int{f.maximum}, expected) << f.key;
    const int first = bank ? 1 : 0;
    for (const VoiceRecord& base : {zeros, ones, mixed}) {
      for (int v = first; v <= first + f.maximum; ++v) {
        VoiceRecord r = base;
        param_set(f.key, r, v);
        EXPECT_EQ(param_get(f.key, r), v) << f.key;
        for (const Param& other : param_table) {
          if (other.key == f.key) continue;
          EXPECT_EQ(param_get(other.key, r), param_get(other.key, base))
              << f.key << " set to " << v << " changed " << other.key;
        }
      }
    }
  }
}

TEST_F(ScreenForm, ValuesAreWrittenWithTwoDigitsAndABlank) {
  draw_form();
  VoiceRecord r{};
  param_set("mar", r, 7);    // field 01
  param_set("mtl", r, 0);    // field 13
  param_set("csrr", r, 15);  // field 12, beside the frame
  r[0] = 99;                 // the bank byte, shown as 100
  r[22] = 127;               // "vdt" beyond the form's scale
  draw_values(r);
  struct Case {
    int column, row;
    std::string_view text;
  };
  for (Case c : {Case{21, 5, " 7   (03)  0 "}, Case{21, 9, " 0 "}, Case{76, 6, "15  │"}, Case{14, 2, "100 :"},
                 Case{76, 16, "99 "}, Case{23, 17, " 0 "}})
    EXPECT_EQ(shown_like(c.column, c.row, c.text), c.text);
  // No placeholder is left, and every value is in the field colour.
  for (int row = 1; row <= form_rows; ++row) EXPECT_EQ(row_utf8(row).find("__"), std::string::npos) << "row " << row;
  for (const FieldPlace& f : field_layout)
    EXPECT_TRUE(attributes_are(f.column, f.row, form_area::value_cells, test_field_colour)) << f.key;
  EXPECT_EQ(screen.cursor_type(), (platform::CursorType{6, 7}));
  EXPECT_EQ(screen.current_attribute(), test_field_colour);
}

void set_name(int bank, std::string_view name) {
  char* slot = bank_name_slot(bank);
  std::fill(slot, slot + names::slot_bytes, '\0');
  name.copy(slot, std::min<std::size_t>(name.size(), names::slot_bytes));
}

TEST_F(ScreenForm, PatchNameIsClearedAndKeptToItsArea) {
  draw_form();
  const std::string before = text_at(45, 2, 36);
  set_name(2, std::string(names::slot_bytes, 'N'));  // no terminator within the slot
  current_bank = 2;
  show_bank_name();
  EXPECT_EQ(text_at(20, 2, 25), std::string(25, 'N'));
  EXPECT_TRUE(attributes_are(20, 2, 25, test_field_colour));
  EXPECT_EQ(text_at(45, 2, 36), before);  // the frame and the file area are untouched
  set_name(2, "Sax");
  show_bank_name();
  EXPECT_EQ(text_at(20, 2, 25), "Sax" + std::string(22, ' '));
}

TEST_F(ScreenForm, FileNameShowsTheLastComponentInUpperCase) {
  struct Case {
    std::string_view path;
    std::string_view shown;  // 12 cells
  };
  const Case cases[] = {
      {"C:\\VOICES\\MYBANK.KEZ", "MYBANK.KEZ  "},
      {"a:mine.kez", "A:MINE.KEZ  "},
      {"", "            "},
      {"voices/dx/brass.kez", "BRASS.KEZ   "},
      {"mixed\\dirs/last.kez", "LAST.KEZ    "},
      {"exactly12.ab", "EXACTLY12.AB"},
      {"/home/someone/voices/a_very_long_host_name.kez", "A_VE...E.KEZ"},
      // A host name in UTF-8 shows as the chooser shows it: one cell a character.
      {"voices/Ünï.kez", "ÜNï.KEZ     "},
      {"éééééééééééé.kez", "éééé...é.KEZ"},
      {"€uro.kez", "?URO.KEZ    "},
  };
  draw_form();
  for (const Case& c : cases) {
    screen.textattr(0x70);
    show_file_name(c.path);
    EXPECT_EQ(shown_like(66, 2, c.shown), c.shown) << c.path;
    EXPECT_TRUE(attributes_are(66, 2, 12, test_screen_colour)) << c.path;
    EXPECT_EQ(shown_like(78, 2, "  │"), "  │") << c.path;
    EXPECT_EQ(screen.current_attribute(), test_field_colour);
  }
}

// The name shown is what current_file then holds, so a later save offers it so;
// a path with a directory is left whole, since it is how the file is found.
TEST_F(ScreenForm, ShowingANameWithoutDirectoryUpperCasesItInPlace) {
  char plain[] = "mine.kez";
  show_file_name(plain);
  EXPECT_STREQ(plain, "MINE.KEZ");
  char with_dir[] = "voices/mine.kez";
  show_file_name(with_dir);
  EXPECT_STREQ(with_dir, "voices/mine.kez");
  EXPECT_EQ(text_at(66, 2, 8), "MINE.KEZ");
}

TEST_F(ScreenForm, DrawValuesShowsTheNamesOfTheCurrentBankAndFile) {
  draw_form();
  set_name(1, "Brass");
  current_bank = 1;
  const std::string_view file = "bank.kez";
  file.copy(current_file.data(), file.size());
  draw_values(voice_params[1]);
  EXPECT_EQ(text_at(20, 2, 6), "Brass ");
  EXPECT_EQ(text_at(66, 2, 9), "BANK.KEZ ");
  EXPECT_STREQ(current_file.data(), "BANK.KEZ");
}

}  // namespace
}  // namespace editor_test
