#include "editor/screen_messages.h"

#include <array>
#include <string>

#include "editor/file_choice.h"
#include "editor/screen_form.h"
#include "tests/editor/editor_screen.h"

namespace editor_test {
namespace {

using namespace editor;

class ScreenMessages : public EditorScreen {
 protected:
  ScreenMessages() { draw_form(); }
  // Row 19 or 20 outside the message area still shows the form's frame.
  void expect_frame_intact(int row) {
    EXPECT_EQ(text_at(1, row, 3), "│  ");
    EXPECT_EQ(text_at(78, row, 3), "  │");
  }
};

TEST_F(ScreenMessages, AMessageReplacesTheLastOne) {
  show_message("Start bulk Data Dump ");
  show_message("100% done");  // a per cent sign is an ordinary character
  EXPECT_EQ(text_at(4, 19, 74), "100% done" + std::string(65, ' '));
  EXPECT_TRUE(attributes_are(4, 19, 74, test_field_colour));
  expect_frame_intact(19);
}

// A text longer than its row loses its middle, keeps both ends, and stays
// inside the frame.
TEST_F(ScreenMessages, ALongMessageIsShortenedInItsMiddle) {
  const std::string path = "/home/someone/music/keyboard/voices/" + std::string(60, 'x') + "/bank.kez";
  show_message("Cannot create file " + path + " (Press a key)");
  const std::string shown = text_at(4, 19, 74);
  EXPECT_EQ(shown.substr(0, 19), "Cannot create file ");
  EXPECT_NE(shown.find("..."), std::string::npos);
  EXPECT_EQ(shown.substr(74 - 14), " (Press a key)");
  expect_frame_intact(19);
  show_second_line(std::string(200, 'y'));
  expect_frame_intact(20);
}

TEST_F(ScreenMessages, AnEmptySecondLineIsBlankedInTheFormColour) {
  screen.textattr(test_field_colour);
  show_second_line("3) Piano");
  EXPECT_TRUE(attributes_are(4, 20, 8, test_field_colour));
  show_second_line("");
  EXPECT_EQ(text_at(4, 20, 74), std::string(74, ' '));
  EXPECT_TRUE(attributes_are(4, 20, 74, test_screen_colour));
  EXPECT_EQ(screen.current_attribute(), test_field_colour);
  show_second_line("4) Brass");
  EXPECT_TRUE(attributes_are(4, 20, 8, test_field_colour));
}

TEST_F(ScreenMessages, TheAnswerStandsBehindThePromptAndFitsTheRow) {
  screen.textattr(test_field_colour);
  show_message(std::string(74, '#'));
  type(std::string(70, 'a') + "\r");
  const std::string answer = prompt("Enter: ", false);
  EXPECT_EQ(answer, std::string(65, 'a'));
  EXPECT_EQ(text_at(4, 19, 7), "Enter: ");
  EXPECT_EQ(text_at(11, 19, 65), std::string(65, 'a'));
  EXPECT_EQ(text_at(76, 19, 2), "  ");  // the old message is gone behind the answer
  expect_frame_intact(19);
}

TEST_F(ScreenMessages, EachPromptStartsWithAnEmptyAnswer) {
  type("12");
  EXPECT_STREQ(prompt("Enter: ", true), "12");
  type("\r");
  EXPECT_STREQ(prompt("Enter: ", true), "");
  EXPECT_EQ(text_at(11, 19, 2), "  ");
}

// A prompt holding a long file name keeps room for an answer at its end.
TEST_F(ScreenMessages, ALongPromptKeepsRoomForTheAnswer) {
  const std::string name(64, 'n');
  type("abcdefgh\r");
  const std::string answer = prompt("Filename (Press Enter for \"" + name + "\"): ", false);
  EXPECT_EQ(answer, "abcde");
  EXPECT_EQ(text_at(4, 19, 10), "Filename (");
  EXPECT_EQ(text_at(4 + 67 - 3, 19, 3), "): ");
  EXPECT_EQ(text_at(71, 19, 5), "abcde");
  expect_frame_intact(19);
}

TEST_F(ScreenMessages, APresetAnswerIsOfferedForEditing) {
  std::array<char, 68> command{};
  std::string_view("dir /w").copy(command.data(), 6);
  type("\b\b\r");
  EXPECT_EQ(prompt_preset("DOS> ", command), command.data());
  EXPECT_STREQ(command.data(), "dir ");
  EXPECT_EQ(text_at(4, 19, 11), "DOS> dir   ");
}

TEST_F(ScreenMessages, CurrentAttributeIsTheConsoles) {
  screen.textattr(0x5A);
  EXPECT_EQ(current_attribute(), 0x5A);
}

TEST_F(ScreenMessages, ChoosingAFileGivesItsPathOrNothing) {
  test_support::write_file(pc.path("b.kez"), {1});
  test_support::write_file(pc.path("a.kez"), {1});
  test_support::write_file(pc.path("c.txt"), {1});
  set_cursor(CursorRequest::overwrite);
  type("\x1b");
  EXPECT_STREQ(choose_file("*.KEZ"), "");
  EXPECT_EQ(screen.cursor_type(), (platform::CursorType{7, 7}));
  EXPECT_EQ(text_at(1, 5, 80), "│ Modulator    (01) __   (03) __   (05) __        (07) __   (09) __   (11) __  │");

  // The list is in name order, ".." first: one step down is a.kez.
  press(platform::scan::down);
  type("\r");
  // A file below the current directory comes back by its short name.
  EXPECT_STREQ(choose_file("*.KEZ"), "a.kez");
}

}  // namespace
}  // namespace editor_test
