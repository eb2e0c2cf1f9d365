// The ways out of kez and the second thoughts before voices are lost: Ctrl-C
// asks as EXIT does wherever the user waits, and the second message row says
// when changes that no save or load has taken in would go.

#include "editor/exit_question.h"

#include <optional>

#include "driver/mpu401_driver.h"
#include "editor/editor_data.h"
#include "tests/editor/kez_program.h"

namespace editor_test {
namespace {

using namespace editor;

constexpr std::string_view exit_question = "Exit program (y/n)? ";
constexpr std::string_view file_question = "Enter filename : ";
constexpr std::uint8_t md1l_byte = 13;  // field 05: bits 7..4; the test bank has 11 there

std::string trimmed(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

class KezExit : public KezProgram {
 protected:
  KezExit() {
    write_bank("bank.kez", image);
    write_bank("other.kez", bank_image({"Other"}, 7));
  }
  // The second message row the last time `question` stood on the message row.
  std::optional<std::string> second_line_at(std::string_view question) const {
    for (auto shot = log.shots.rbegin(); shot != log.shots.rend(); ++shot)
      if (shot_text(*shot, 4, 19, static_cast<int>(question.size())) == question)
        return trimmed(shot_text(*shot, 4, 20, 74));
    return std::nullopt;
  }
  bool screen_cleared() const {
    for (int row = 1; row <= 25; ++row)
      if (screen.row_text(row) != std::string(80, ' ')) return false;
    return true;
  }
  const Bytes image = bank_image({"Piano", "Brass", "Organ", "Strings", "Bass"});
};

TEST_F(KezExit, CtrlCAsksAsExitDoesWhereverTheUserWaits) {
  struct Case {
    const char* where;
    std::vector<std::string> args;
    std::string keys;
    int status;
    std::string_view note;
  };
  const Case cases[] = {
      {"at the command prompt", {"bank"}, "\x03y\r", 0, ""},
      {"after an edit", {"bank"}, "053\r\x03y\r", 0, unsaved_note::banks},
      {"in a field's value", {"bank"}, "05\x03y\r", 0, ""},
      {"in the patch name, edited in place", {"bank"}, "83Pi\x03Y\r", 0, unsaved_note::banks},
      {"at a pause", {"bank"}, "82\ry\r\x03y\r", 0, ""},
      {"before any voices", {}, "\x03y\r", 1, ""},
      // the pause, the start-up question asked again, the pause for "default"
      {"when nothing could be loaded", {"missing"}, "\r\r\r\x03y\r", 1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.where);
    log.shots.clear();
    type(c.keys);
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_EQ(second_line_at(exit_question), std::string(c.note));
    EXPECT_TRUE(screen_cleared());
    EXPECT_FALSE(mpu_is_open());
    EXPECT_FALSE(pc.machine().key_waiting()) << "it ended at the answer";
  }
}

// After a no, everything the question covered is back, and the answer that was
// being typed goes on where it stood.
TEST_F(KezExit, ANoPutsTheScreenAndTheAnswerBack) {
  type("80oth");
  type(
      "\x03"
      "n\r");
  type("er\r");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(bank_name(0), "Other");

  std::size_t asked = 0;
  while (asked < log.shots.size() && shot_text(log.shots[asked], 4, 19, 20) != exit_question) ++asked;
  ASSERT_GT(asked, 0u);
  ASSERT_LT(asked, log.shots.size());
  std::size_t back = asked;
  while (back < log.shots.size() && shot_text(log.shots[back], 4, 19, 20) == exit_question) ++back;
  ASSERT_LT(back, log.shots.size());
  const platform::Console& before = log.shots[asked - 1];
  const platform::Console& after = log.shots[back];
  EXPECT_EQ(shot_text(before, 4, 19, 20), std::string(file_question) + "oth");
  for (int row = 1; row <= 25; ++row)
    for (int column = 1; column <= 80; ++column)
      ASSERT_EQ(after.cell(column, row), before.cell(column, row)) << column << ", " << row;
  EXPECT_EQ(after.wherex(), before.wherex());
  EXPECT_EQ(after.wherey(), before.wherey());
  EXPECT_EQ(after.cursor_type(), before.cursor_type());
}

TEST_F(KezExit, ACtrlCAtTheQuestionLeavesItStanding) {
  type("\x03\x03n\r");  // the second Ctrl-C is no answer
  type("053\r");        // still editing
  type("99\x03y\r");
  EXPECT_EQ(run({"bank"}), 0);
  ASSERT_FALSE(sends().empty());
  EXPECT_EQ(sends().back().data(md1l_byte) >> 4, 3);
}

// Only what would be lost counts: what differs from the last load or save.
TEST_F(KezExit, TheNoteBeforeExitSaysWhetherChangesAreUnsaved) {
  struct Case {
    const char* what;
    std::string keys;
    bool unsaved;
  };
  const Case cases[] = {
      {"nothing", "", false},
      {"a field typed", "053\r", true},
      {"the same value typed again", "0511", false},
      {"another bank chosen", "003\r", false},
      {"a patch name", "83\x1bSoft\r", true},
      {"an edit swapped back", "053\r85", false},
      {"an edit swapped back and forth", "053\r8585", true},
      {"an edit saved", "053\r82\ry\r\r", false},
      {"an edit whose save was declined", "053\r82\rn\r", true},
      {"an edit whose save failed", "053\r82no/such/folder/bank\r\r", true},
      {"an edit, then a file loaded", "053\r80other\r", false},
      {"a patch read", "84bank\r2\r", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_bank("bank.kez", image);
    log.shots.clear();
    type(c.keys);
    type("99y\r");
    EXPECT_EQ(run({"bank"}), 0);
    EXPECT_EQ(second_line_at(exit_question), std::string(c.unsaved ? unsaved_note::banks : ""));
  }
}

TEST_F(KezExit, BeforeVoicesAreReplacedTheNoteComesToo) {
  struct Case {
    const char* command;
    std::string keys;
    std::string_view question;  // what the note stands under
    std::string_view note;
  };
  const Case cases[] = {
      {"load from file", "053\r80other\r", file_question, unsaved_note::banks},
      {"load from file, nothing changed", "80other\r", file_question, ""},
      {"load from synth", "053\r81x\r", "No data received (Press a key)", unsaved_note::banks},
      {"read patch", "053\r84other\r1\r", file_question, unsaved_note::bank},
      // Read Patch replaces the current bank only: an edit in another is not lost by it.
      {"read patch, another bank edited", "002\r053\r001\r84other\r1\r", file_question, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    log.shots.clear();
    type(c.keys);
    type("99y\r");
    EXPECT_EQ(run({"bank"}), 0);
    EXPECT_EQ(second_line_at(c.question), std::string(c.note));
    EXPECT_EQ(second_line_at("Enter: "), "") << "blank again afterwards";
  }
}

}  // namespace
}  // namespace editor_test
