/*
 * Drives edit_line with keys that are queued before the call, then checks the key it returned, the
 * text left in the buffer and the cells on the screen. The fixture refills its buffer for each
 * edit and turns the outcome into a Result; the table rows go through one parameterized test, and
 * the tests after it cover what a row can't express. insert_mode is shared with the editor and
 * outlives an edit, so the table test sets it for each row. Every queue has to hold a key that
 * ends the edit, since nothing posts more keys once edit_line runs.
 */
#include "editor/line_editor.h"

#include <array>
#include <cctype>
#include <cstring>

#include "tests/editor/editor_screen.h"

namespace editor_test {
namespace {

using namespace editor;
namespace scan = platform::scan;

constexpr int edit_row = 19;
constexpr int edit_column = 11;

class LineEditor : public EditorScreen {
 protected:
  struct Result {
    int key;
    std::string text;
  };
  // Runs one edit on `initial` with the keys already posted.
  Result edit(std::string_view initial, int room, int start, bool auto_accept) {
    buffer.fill('\0');
    // string_view::copy writes no terminator, so the fill with zeros supplies it and also removes
    // what a previous edit left. Stopping at 80 of the 81 bytes keeps the last one zero.
    initial.copy(buffer.data(), std::min(initial.size(), buffer.size() - 1));
    const int key = edit_line(edit_row, edit_column, buffer, room, start, auto_accept);
    return {key, buffer.data()};
  }
  std::string on_screen(int cells) const { return text_at(edit_column, edit_row, cells); }
  std::array<char, 81> buffer{};
};

// A key is written as a character, or as "\x01" and a scan code for an extended key.
struct EditCase {
  // Becomes part of the test's name with punctuation and blanks turned to underscores, so two rows
  // must still differ after that.
  const char* name;
  bool insert;
  std::string_view initial;
  // The most characters the text may have; a longer preset is cut to it.
  int room;
  int start;
  bool auto_accept;
  std::vector<platform::Key> keys;
  int key;                // the key that ends the edit
  std::string_view text;  // as it ends
  // False leaves the screen unchecked, so that the row compares just the key and the buffer.
  bool screen_shows_text = true;
};

// The cast keeps a code above 127 positive where char is signed: '\x84' has to arrive as 0x84.
platform::Key ch(char c) { return platform::char_key(static_cast<std::uint8_t>(c)); }
platform::Key ext(std::uint8_t s) { return platform::extended_key(s); }
std::vector<platform::Key> chars(std::string_view s) {
  std::vector<platform::Key> v;
  for (char c : s) v.push_back(ch(c));
  return v;
}
// Appends the further keys in argument order after the characters of s; a row that begins with an
// extended key passes an empty s.
template <class... K>
std::vector<platform::Key> keys(std::string_view s, K... more) {
  std::vector<platform::Key> v = chars(s);
  (v.push_back(more), ...);
  return v;
}

// With auto_accept a row can end with 13 without an Enter in its keys: "34" already starts with
// two digits, so the "a" typed at position 2 ends the edit as "34a". In the Ctrl-C row q makes
// "aqb", n and the first Enter answer the question, x goes in behind q for "aqxb", and the second
// Enter ends the edit.
const EditCase edit_cases[] = {
    {"two digits accept at once", true, "", 65, 0, true, chars("12"), 13, "12"},
    {"one digit and Enter", true, "", 65, 0, true, chars("5\r"), 13, "5"},
    {"equals becomes plus", true, "", 65, 0, true, chars("="), 13, "+", false},
    {"minus accepts at once", true, "", 3, 0, true, chars("-"), 13, "-"},
    {"digit and letter wait for Enter", true, "", 65, 0, true, chars("1x\r"), 13, "1x"},
    {"the start of the text decides", true, "34", 65, 2, true, chars("a"), 13, "34a"},
    {"no acceptance without the flag", true, "", 65, 0, false, chars("123\r"), 13, "123"},
    {"insert ignores a character beyond the room", true, "123", 3, 3, false, chars("4\r"), 13, "123"},
    {"insert in the middle", true, "ac", 10, 1, false, chars("b\r"), 13, "abc"},
    {"home then insert", true, "bc", 10, 2, false, keys("", ext(scan::home), ch('a'), ch('\r')), 13, "abc"},
    {"overwrite replaces", false, "123", 3, 1, false, chars("9\r"), 13, "193"},
    {"overwrite appends at the end", false, "12", 3, 2, false, chars("34\r"), 13, "123"},
    {"overwrite backspace leaves a blank", false, "abc", 10, 3, false,
     keys("", ext(scan::left), ext(scan::left), ch('\b'), ch('\r')), 13, " bc"},
    {"insert backspace in the middle", true, "abc", 10, 1, false, chars("\b\r"), 13, "bc"},
    {"backspace at the end", true, "abc", 10, 3, false, chars("\b\b\r"), 13, "a"},
    {"backspace at the start does nothing", true, "abc", 10, 0, false, chars("\b\r"), 13, "abc"},
    {"delete in the middle", true, "abc", 10, 0, false, keys("", ext(scan::del), ch('\r')), 13, "bc"},
    {"delete at the end changes nothing", true, "abc", 10, 3, false, keys("", ext(scan::del), ch('\r')), 13,
     // clang-format off
     "abc"},
    {"esc ends the text at the cursor", true, "abc", 10, 1, false, chars("\x1b\r"), 13, "a"},
    {"esc and go on typing", true, "abc", 10, 1, false, chars("\x1bz\r"), 13, "az"},
    {"up ends", true, "ab", 10, 0, false, keys("x", ext(scan::up)), scan::up, "xab"},
    {"down ends", true, "", 10, 0, false, keys("x", ext(scan::down)), scan::down, "x"},
    {"F10 ends", true, "", 10, 0, false, keys("y", ext(scan::f10)), scan::f10, "y"},
    {"tab ends", true, "", 10, 0, true, chars("4\t"), 9, "4"},
    {"ctrl-z ends", true, "", 10, 0, false, chars("q\x1a"), 26, "q"},
    // Ctrl-C asks whether to end the program; after a no the edit goes on where it was.
    {"ctrl-c asks and a no goes on", true, "ab", 10, 1, false, chars("q\x03n\rx\r"), 13, "aqxb"},
    {"a code above 127 ends", true, "", 10, 0, false, chars("q\x84"), 0x84, "q"},
    {"an extended key above 127 ends", true, "", 10, 0, false, keys("q", ext(scan::f11)), scan::f11, "q"},
    // clang-format on
    {"keys without an action are ignored", true, "", 10, 0, false,
     keys("a", ext(scan::page_up), ext(scan::f1), ext(scan::page_down), ch('b'), ch('\r')), 13, "ab"},
    {"left and right stay within the text", true, "ab", 10, 0, false,
     keys("", ext(scan::left), ext(scan::right), ext(scan::right), ext(scan::right), ch('c'), ch('\r')), 13, "abc"},
    {"end then type", true, "ab", 10, 0, false, keys("", ext(scan::end), ch('c'), ch('\r')), 13, "abc"},
    {"a start beyond the text is cut", true, "ab", 10, 40, false, chars("c\r"), 13, "abc"},
    {"a preset longer than the room is cut", false, "abcdef", 3, 6, false,
     keys("", ext(scan::end), ext(scan::right), ch('\b'), ch('\r')), 13, "ab"},
    {"room zero takes nothing", true, "", 0, 0, true, chars("12\r"), 13, ""},
};

class LineEditorKeys : public LineEditor, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEditorKeys, EditsAsTheKeysSay) {
  const EditCase& c = GetParam();
  insert_mode = c.insert ? 1 : 0;
  for (platform::Key k : c.keys) pc.machine().post_key(k);
  pc.machine().post_key(ch('!'));  // must still be waiting: the edit ended where it should
  const Result r = edit(c.initial, c.room, c.start, c.auto_accept);
  EXPECT_EQ(r.key, c.key);
  EXPECT_EQ(r.text, c.text);
  // An assertion that stops the test, so take_key is not called on an empty queue.
  ASSERT_TRUE(pc.machine().key_waiting());
  // An edit that ended too early would leave one of its own keys in front of the '!'.
  EXPECT_EQ(pc.machine().take_key(), ch('!'));
  if (c.screen_shows_text) {
    // The text, and a blank behind it where characters stood before.
    const std::string shown = on_screen(static_cast<int>(c.text.size()) + 1);
    EXPECT_EQ(shown.substr(0, c.text.size()), c.text);
    // A blank is due just where the text became shorter and the cell behind it is still within the
    // room. "abcdef" in a room of 3 ends as "ab", so the third cell is checked; a text that fills
    // its room has no such cell.
    if (c.text.size() < c.initial.size() && static_cast<int>(c.text.size()) < c.room) {
      EXPECT_EQ(shown.back(), ' ');
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Keys, LineEditorKeys, ::testing::ValuesIn(edit_cases), [](const auto& info) {
  std::string n = info.param.name;
  // GoogleTest takes only letters, digits and underscores here, so "ctrl-z ends" becomes
  // "ctrl_z_ends".
  for (char& c : n)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return n;
});

// Both later edits start again from "abc" at position 1, so the text tells the mode: X replaces b,
// while Y, after the second Ins, pushes it right.
TEST_F(LineEditor, TheModeChosenWithInsHoldsForTheNextEdit) {
  EXPECT_EQ(insert_mode, 1);
  press(scan::ins);
  enter();
  edit("abc", 10, 1, false);
  EXPECT_EQ(insert_mode, 0);
  EXPECT_EQ(screen.cursor_type(), (platform::CursorType{7, 7}));
  type("X\r");
  EXPECT_EQ(edit("abc", 10, 1, false).text, "aXc");  // overwritten, not inserted
  EXPECT_EQ(screen.cursor_type(), (platform::CursorType{7, 7}));
  press(scan::ins);
  type("Y\r");
  EXPECT_EQ(edit("abc", 10, 1, false).text, "aYbc");
  EXPECT_EQ(insert_mode, 1);
  EXPECT_EQ(screen.cursor_type(), (platform::CursorType{6, 7}));
}

TEST_F(LineEditor, TheCursorStandsAtTheEditingPosition) {
  type("ab");
  press(scan::left);
  press(scan::f10);
  edit("", 10, 0, false);
  // Typing "ab" puts the cursor two cells on; Left takes it back one, and F10 must leave it there.
  EXPECT_EQ(screen.wherex(), edit_column + 1);
  EXPECT_EQ(screen.wherey(), edit_row);
}

TEST_F(LineEditor, TypedTextIsWrittenInTheCurrentAttribute) {
  screen.textattr(test_field_colour);
  type("hello\r");
  edit("", 10, 0, false);
  EXPECT_EQ(on_screen(5), "hello");
  EXPECT_TRUE(attributes_are(edit_column, edit_row, 5, test_field_colour));
}

TEST_F(LineEditor, AnEditNeverWritesPastItsBuffer) {
  // Room for three characters and the terminator; edit_line is called directly because edit()
  // would use the 81-byte buffer.
  std::array<char, 4> small{};
  type("abcdefgh\r");
  // A room larger than the buffer holds is kept to the buffer.
  edit_line(edit_row, edit_column, small, 40, 0, false);
  EXPECT_STREQ(small.data(), "abc");
  // The blank fourth cell shows that the refused "d" was not drawn either.
  EXPECT_EQ(on_screen(4), "abc ");
}

}  // namespace
}  // namespace editor_test
