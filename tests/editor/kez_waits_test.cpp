// What the editor says while it waits for a key: the instrument panel's state
// and a device that went away, as they happen; questions that take the keys
// back from the panel; and the pauses that ask for a key, ended by any key.

#include <memory>
#include <string>

#include "editor/keyboard_exchange.h"
#include "platform/keys.h"
#include "tests/editor/kez_program.h"
#include "tests/support/call_at.h"

namespace editor_test {
namespace {

constexpr platform::Micros ms = 1000;
// The load's five sends and the loop's first take about half a second at 1 ms a byte.
constexpr platform::Micros waiting = 2000 * ms;
constexpr std::string_view piano = "Piano on: the keys play notes (F10 ends it)";
const std::string blank_row(74, ' ');

class KezWaits : public KezProgram {
 protected:
  KezWaits() { write_bank("bank.kez", bank_image({"Piano"})); }
  // Runs `action` at machine time `t`.
  void at(platform::Micros t, std::function<void()> action) {
    pc.machine().install(std::make_unique<test_support::CallAt>(t, std::move(action)));
  }
  std::string second_row() const { return text_at(4, 20, 74); }
};

// The panel's state reaches the second row while the editor sits at "Enter: ",
// with no key pressed, and goes when it ends; the answer's cursor stays put.
TEST_F(KezWaits, ThePanelsStateIsShownAsItHappensAndGoesWhenItEnds) {
  std::string state;
  pc.machine().panel_state = [&state] { return state; };
  std::string while_on, after;
  int cursor_column = 0, cursor_row = 0;
  at(waiting + 100 * ms, [&] { state = piano; });
  at(waiting + 200 * ms, [&] {
    while_on = second_row();
    cursor_column = screen.wherex();
    cursor_row = screen.wherey();
  });
  at(waiting + 300 * ms, [&] { state.clear(); });
  at(waiting + 400 * ms, [&] { after = second_row(); });
  keys_at(waiting + 500 * ms, "99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(while_on, std::string(piano) + std::string(74 - piano.size(), ' '));
  EXPECT_EQ(after, blank_row);
  EXPECT_EQ(cursor_column, 11) << "behind \"Enter: \"";
  EXPECT_EQ(cursor_row, 19);
}

// "Enter: " leaves the piano playing; a question (Ctrl-C's, EXIT's) takes the
// keys back first, and the second row says the piano has ended.
TEST_F(KezWaits, AQuestionTakesTheKeysBackFromThePiano) {
  bool piano_on = true;
  int released_at_enter = -1;
  pc.machine().panel_state = [&piano_on] { return piano_on ? std::string(piano) : std::string(); };
  pc.machine().release_panel_keys = [&piano_on] { piano_on = false; };
  std::string at_question;
  at(waiting + 100 * ms, [&] { released_at_enter = piano_on ? 0 : 1; });
  keys_at(waiting + 200 * ms, "\x03");
  at(waiting + 300 * ms, [&] { at_question = text_at(4, 19, 20) + "|" + second_row(); });
  keys_at(waiting + 400 * ms, "n\r99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(released_at_enter, 0) << "the command prompt keeps the piano";
  EXPECT_EQ(at_question, "Exit program (y/n)? |" + blank_row);
}

// With changes not yet saved, the question that ends the piano still says so:
// the piano's end does not write over the note on the second row.
TEST_F(KezWaits, TheUnsavedNoteOfAQuestionStandsWhenThePianoEnds) {
  bool piano_on = false;
  pc.machine().panel_state = [&piano_on] { return piano_on ? std::string(piano) : std::string(); };
  pc.machine().release_panel_keys = [&piano_on] { piano_on = false; };
  std::string at_question;
  keys_at(waiting + 100 * ms, "1420");  // field 14 to 20: a change
  at(waiting + 200 * ms, [&] { piano_on = true; });  // F10 at "Enter: "
  keys_at(waiting + 300 * ms, "\x03");
  at(waiting + 400 * ms, [&] { at_question = second_row(); });
  keys_at(waiting + 500 * ms, "y\r");
  (void)run({"bank"});
  EXPECT_EQ(at_question.rfind("The banks have changes not yet saved; 82 saves them to a file.", 0), 0u) << at_question;
}

// The MIDI device goes away while the editor waits at "Enter: ": it is said
// then, not at the next key.
TEST_F(KezWaits, ADeviceThatGoesAwayIsSaidWhileTheEditorWaits) {
  at(waiting, [this] { pc.peer().hang_up(); });
  std::string said;
  at(waiting + 1000 * ms, [&] { said = second_row(); });
  keys_at(waiting + 2000 * ms, "99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(said.rfind("The MIDI device is gone: nothing reaches the keyboard; save with 82", 0), 0u) << said;
}

// Every pause whose text asks for a key ends on the first key, whichever it
// is; the next key is the command prompt's again.
TEST_F(KezWaits, APauseThatAsksForAKeyEndsOnAnyKey) {
  struct Case {
    std::string keys;  // up to the pause
    std::string_view pause;
    bool extended_key;  // the pause is ended by F1, else by "q"
  };
  const Case cases[] = {
      {"80nothere\r", "File not found (hit a key)", false},
      {"82saved\r", "Banks saved in file saved.kez (Hit a key)", false},
      {"82nodir/x\r", "Cannot create file nodir/x.kez (Press a key)", true},
      {"81\r", "No data received (Press a key)", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    type(c.keys);
    if (c.extended_key) press(platform::scan::f1);
    else type("q");
    type("99y\r");
    EXPECT_EQ(run({"bank"}), 0);
    EXPECT_TRUE(ever_shown(4, 19, c.pause));
    EXPECT_EQ(last_shown(4, 19, 20), "Exit program (y/n)? ");
  }
}

}  // namespace
}  // namespace editor_test
