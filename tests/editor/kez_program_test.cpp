// kez from its command line to EXIT: start-up, the command loop's fields,
// steps, banks and backups, the commands, and how it ends.

#include "tests/editor/kez_program.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>

#include "driver/mpu401_driver.h"
#include "editor/bank_file.h"
#include "editor/command_loop.h"
#include "editor/editor_data.h"
#include "editor/exit_question.h"
#include "editor/voice_data.h"
#include "instrument/virtual_instrument.h"
#include "platform/mpu401_card.h"
#include "tests/support/call_at.h"

namespace editor_test {
namespace {

using namespace editor;
constexpr platform::Micros ms = 1000;
const std::string usage = "\nusage: kez [/tph] [/a<MPUaddr>] [/i<MPUirq>] [patchfile]\n";

// Field numbers and data bytes the tests use.
constexpr int mar_byte = 7;    // field 01, bits 5..0
constexpr int md1l_byte = 13;  // field 05, bits 7..4
constexpr int mtl_byte = 3;    // field 13, 99 - bits 6..0
constexpr int vdt_byte = 22;   // field 36, bits 6..0

class KezRun : public KezProgram {
 protected:
  KezRun() { write_bank("bank.kez", image); }
  const Bytes image = bank_image({"Piano", "Brass", "Organ", "Strings", "Bass"});
};

TEST_F(KezRun, BadOptionsGiveTheUsageAndStatusOne) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"/h"}, usage},
      {{"/x", "bank"}, "get command line option: Invalid argument\n(unknown option /x)\n" + usage},
      {{"/tq"}, "get command line option: Invalid argument\n(unknown option /q)\n" + usage},
      {{"/:"}, "get command line option: Invalid argument\n(unknown option /:)\n" + usage},
      {{"/i"}, "get command line option: Invalid argument\n(option /i needs a value)\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string before = pc.err();
    EXPECT_EQ(run(c.args), 1);
    EXPECT_EQ(pc.err().substr(before.size()), c.err);
    EXPECT_TRUE(log.shots.empty());
    EXPECT_TRUE(pc.peer().received.empty());
  }
}

TEST_F(KezRun, OptionsOverrideTheConfigurationAndAWrongCardEndsIt) {
  std::ofstream(pc.path("kez.cfg")) << "address 0x300\nirq 5\n";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"/t"}, 1, "MIDI Open Error   IRQ=0x5  Port Address=0x300\n"},
      {{"/a330", "/t"}, 1, "MIDI Open Error   IRQ=0x5  Port Address=0x330\n"},
      {{"/a330", "/i7", "/i2", "/t"}, 0, ""},  // the later option wins
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    const std::string before = pc.err();
    EXPECT_EQ(run(c.args), c.status);
    EXPECT_EQ(pc.err().substr(before.size()), c.err);
  }
}

TEST_F(KezRun, TransmitOnlySendsTheFileAndShowsNothing) {
  EXPECT_EQ(run({"/t", "bank"}), 0);
  EXPECT_EQ(pc.peer().received_bytes(), load_traffic(image));
  EXPECT_TRUE(log.shots.empty());
  for (int row = 1; row <= 25; ++row) EXPECT_EQ(screen.row_text(row), std::string(80, ' '));
  EXPECT_FALSE(mpu_is_open());

  pc.peer().received.clear();
  EXPECT_EQ(run({"/t"}), 0) << "without a file only the card is opened and closed";
  EXPECT_TRUE(pc.peer().received.empty());

  // A file that was not sent is no success, and nobody is there to press a key.
  EXPECT_EQ(run({"/t", "missing"}), 1);
  EXPECT_EQ(pc.err(), "File not found: missing.kez\n");
  EXPECT_TRUE(pc.peer().received.empty());
  EXPECT_TRUE(log.shots.empty());
}

TEST_F(KezRun, AStartNameLongerThanTheEditorKeepsIsRefused) {
  const std::string what_to_do = " (give a shorter path to it, from a nearer folder, or cd there first)\n";
  EXPECT_EQ(run({std::string(80, 'b')}), 1);
  EXPECT_EQ(pc.err(), "File name too long: " + std::string(80, 'b') + what_to_do);
  EXPECT_TRUE(log.shots.empty());
  EXPECT_TRUE(pc.peer().received.empty());
  // A name the command line takes but no bank file's name can hold.
  const std::string path = "/" + std::string(60, 'd') + "/bank";
  const std::size_t said_before = pc.err().size();
  EXPECT_EQ(run({"/t", path}), 1);
  EXPECT_EQ(pc.err().substr(said_before), "File name too long: " + path + what_to_do);
  EXPECT_TRUE(pc.peer().received.empty());
}

TEST_F(KezRun, WithoutAnyVoicesTheEditorEndsWithStatusOne) {
  std::ofstream(pc.path("kez.cfg")) << "screen 0x1E\nfields 0x4F\n";
  type("x\r");  // neither file nor synth
  type("\r");   // "File not found" for the default file
  type("\r");
  EXPECT_EQ(run({}), 1);
  EXPECT_EQ(last_shown(4, 19, 52), "No valid data could be loaded. Press ENTER to exit. ");
  EXPECT_TRUE(ever_shown(4, 19, "File not found (hit a key)"));
  // Said again where it stays once the screen is gone, with what to do.
  EXPECT_EQ(pc.machine().said_at_end.rfind("kez: no voices were loaded", 0), 0u) << pc.machine().said_at_end;
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen.cell(col, row), (platform::Cell{' ', 0x07}));
  EXPECT_FALSE(mpu_is_open());
  EXPECT_TRUE(pc.peer().received.empty());
}

// A program shows itself at once: the form's frame is on the screen before
// the first voice goes out, and what goes out keeps its order.
TEST_F(KezRun, TheFormsFrameShowsBeforeTheFirstByteGoesOut) {
  struct FirstShow final : platform::ConsoleBackend {
    explicit FirstShow(test_support::ScriptedPeer& p) : peer(p) {}
    void show(const platform::Console& s) override {
      if (screen) return;
      screen = s;
      bytes_out = peer.received.size();
    }
    void suspend() override {}
    test_support::ScriptedPeer& peer;
    std::optional<platform::Console> screen;
    std::size_t bytes_out = 0;
  } first(pc.peer());
  screen.set_backend(&first);
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  screen.set_backend(&log);
  ASSERT_TRUE(first.screen);
  EXPECT_EQ(first.bytes_out, 0u);
  EXPECT_EQ(shot_text(*first.screen, 1, 4, 22), "│ ENVELOPE     Attack ");
  EXPECT_EQ(shot_text(*first.screen, 1, 25, 7), "└──────");
  Bytes traffic = load_traffic(image);
  const Bytes bank0(traffic.end() - 74, traffic.end());  // and bank 0 once more as the loop starts
  traffic.insert(traffic.end(), bank0.begin(), bank0.end());
  EXPECT_EQ(pc.peer().received_bytes(), traffic);
}

// The file "default" is loaded when no name is given at all; a name that loads
// nothing asks the question again.
TEST_F(KezRun, TheStartUpLoadsTheAnsweredFileOrElseTheDefault) {
  write_bank("default.kez", bank_image({"Default"}, 50));
  struct Case {
    std::vector<std::string> args;
    std::string keys;
    std::string_view loaded;
  };
  const Case cases[] = {
      {{}, "f\rbank\r", "BANK.KEZ"},
      {{}, "\r", "DEFAULT.KEZ"},
      {{},
       "F\rnothere\rq"
       "f\rbank\r",
       "BANK.KEZ"},  // not found: asked again
      {{},
       "F\rnothere\rq"
       "\r",
       "DEFAULT.KEZ"},  // and then no name at all
      {{"nothere"},
       "q"
       "f\rbank\r",
       "BANK.KEZ"},  // a mistyped start name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    type(c.keys);
    type("99y\r");
    EXPECT_EQ(run(c.args), 0);
    EXPECT_EQ(std::string_view(current_file.data()), c.loaded);
    EXPECT_TRUE(ever_shown(4, 19, "Load data from (f)ile or (s)ynth? "));
    EXPECT_FALSE(pc.machine().key_waiting());
  }
}

TEST_F(KezRun, AFieldTakesTwoDigitsAndAValueInItsRange) {
  type("05");  // field 05, Modulator DecLevel: 0..15
  type("16");  // out of range: asked again
  type("9\r");
  type("01");    // Modulator Attack
  type("ab\r");  // no digits: 0
  type("05");
  type("15");  // the top of the range is in it
  type("13");  // Modulator TotLevel, 0..99
  type("99");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);

  EXPECT_TRUE(ever_shown(4, 19, "Enter a value between 0..15"));
  EXPECT_TRUE(ever_shown(4, 19, "Enter a value between 0..63"));
  EXPECT_EQ(last_shown(41, 5, 3), "15 ");
  EXPECT_EQ(last_shown(21, 5, 3), " 0 ");
  EXPECT_EQ(last_shown(21, 9, 3), "99 ");
  const std::vector<Send> s = sends();
  ASSERT_EQ(s.size(), 5u + 1 + 4) << "the load, the loop's start, one for each value taken";
  EXPECT_EQ(programs(), (std::vector<int>{101, 102, 103, 104, 100, 100, 100, 100, 100, 100}));
  EXPECT_EQ(s[6].data(md1l_byte) >> 4, 9);
  EXPECT_EQ(s[7].data(mar_byte) & 0x3F, 0);
  EXPECT_EQ(s[7].data(md1l_byte) >> 4, 9);
  EXPECT_EQ(s[7].message[70], nibble_checksum(std::span(s[7].message).subspan(4, 66)));
  EXPECT_EQ(s[8].data(md1l_byte) >> 4, 15);
  EXPECT_EQ(s[9].data(mtl_byte) & 0x7F, 0) << "loudness 99 is no attenuation";
}

TEST_F(KezRun, PlusMinusAndEqualsStepTheLastFieldAndSendEachTime) {
  type("13");
  type("97");
  type("+=+-");  // 98, 99, 99 (the top), 98
  type("36");    // Vibrato Delay, the last field: steps still act on it
  type("50");
  type("+-");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  const std::vector<Send> s = sends();
  ASSERT_EQ(s.size(), 6u + 5 + 3);
  std::vector<int> levels;
  for (std::size_t i = 6; i < 11; ++i) levels.push_back(99 - (s[i].data(mtl_byte) & 0x7F));
  EXPECT_EQ(levels, (std::vector<int>{97, 98, 99, 99, 98}));
  EXPECT_EQ(last_shown(21, 9, 3), "98 ");
  std::vector<int> delays;
  for (std::size_t i = 11; i < s.size(); ++i) delays.push_back(s[i].data(vdt_byte) & 0x7F);
  EXPECT_EQ(delays, (std::vector<int>{50, 51, 50}));
}

TEST_F(KezRun, EnterAloneEntersTheBankFieldAndPlusSelectsTheNextBank) {
  type("\r");  // field 00 at once: 1..5
  type("\r");  // its value left as it is
  type("+");   // bank 2
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_TRUE(ever_shown(4, 19, "Enter a value between 1..5"));
  EXPECT_EQ(programs(), (std::vector<int>{101, 102, 103, 104, 100, 100, 100, 101}));
  EXPECT_EQ(current_bank, 1);
  EXPECT_EQ(last_shown(14, 2, 31), " 2  : Brass                    ");
  EXPECT_EQ(sends().back().message, message_in(image, 1));
}

TEST_F(KezRun, ChoosingABankRedrawsItAndTakesAFreshBackup) {
  type("01");
  type("20");  // bank 1 edited; two digits end the entry
  type("00");
  type("3\r");  // bank 3
  type("85");   // Swap Backup right after the choice: nothing changes
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(current_bank, 2);
  EXPECT_EQ(programs(), (std::vector<int>{101, 102, 103, 104, 100, 100, 100, 102, 102}));
  const std::vector<Send> s = sends();
  EXPECT_EQ(s[7].message, message_in(image, 2));
  EXPECT_EQ(s[8].message, message_in(image, 2));
  // The screen after the choice and after the swap are the same form.
  const auto& shots = log.shots;
  ASSERT_GE(shots.size(), 3u);
  EXPECT_EQ(shot_text(last_shot(), 1, 2, 80), shot_text(shots[shots.size() - 3], 1, 2, 80));
  for (int row = 4; row <= 17; ++row)
    EXPECT_EQ(shot_text(last_shot(), 1, row, 80), shot_text(shots[shots.size() - 3], 1, row, 80)) << row;
  EXPECT_EQ(last_shown(14, 2, 31), " 3  : Organ                    ");
}

TEST_F(KezRun, SwapBackupTwiceGoesBackAndForth) {
  type("83");
  type(
      "\x1b"
      "Soft\r");  // a new name, which the backup does not have
  type("01");
  type("20");
  type("85");
  type("85");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(bank_name(0), "Soft") << "the name comes back with the voice";
  EXPECT_EQ(last_shown(20, 2, 6), "Soft  ");
  const std::vector<Send> s = sends();
  ASSERT_EQ(s.size(), 9u);
  EXPECT_EQ(s[6].data(mar_byte) & 0x3F, 20);
  EXPECT_EQ(s[7].message, message_in(image, 0)) << "the backup is the bank as the loop began";
  EXPECT_EQ(s[8].message, s[6].message);
  EXPECT_EQ(last_shown(21, 5, 3), "20 ");
}

TEST_F(KezRun, SwapBackupAfterALoadBringsBackTheBankAndItsName) {
  write_bank("other.kez", bank_image({"Other"}, 70));
  type("00");
  type("1\r");
  type("80");
  type("other\r");
  type("85");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(bank_name(0), "Piano");
  // The record comes back: data bytes 0..25; the rest of the message is the loaded file's.
  const Bytes back = sends().back().message;
  const Bytes before = message_in(image, 0);
  EXPECT_EQ(Bytes(back.begin() + 4, back.begin() + 56), Bytes(before.begin() + 4, before.begin() + 56));
  EXPECT_EQ(bank_name(1), "") << "the other banks keep the loaded file's";
  EXPECT_EQ(last_shown(20, 2, 6), "Piano ");
  EXPECT_EQ(last_shown(66, 2, 9), "OTHER.KEZ");
}

TEST_F(KezRun, NumbersOfNoCommandAndADeclinedExitLeaveStepsWithoutEffect) {
  type("89");
  type("+\r");
  type("99");
  type("n\r");
  type("+-\r");
  type("99");
  type("Y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(programs(), (std::vector<int>{101, 102, 103, 104, 100, 100})) << "the load and the loop's start only";
  EXPECT_EQ(last_command, 99);
}

// kez.cfg's reader stays silent ("blue" is no hexadecimal number and reads as
// 0), but a colour whose text and background are the same is said before the
// form, which is drawn in that colour's default; a readable one is kept.
TEST_F(KezRun, AnUnreadableColourIsSaidAndTheDefaultDrawn) {
  std::ofstream(pc.path("kez.cfg")) << "screen blue\nfields 0x4E\n";
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(pc.err(),
            "kez.cfg: screen 00 is black on black, which cannot be read: the form uses screen 07 (light grey on "
            "black)\n"
            "kez.cfg takes \"screen\" and \"fields\" as hexadecimal colours, background then text: screen 1F is "
            "white on blue, fields 4E yellow on red\n");
  EXPECT_EQ(log.shots.front().cell(1, 1).attr, 0x07);
  EXPECT_EQ(last_shot().cell(14, 2).attr, 0x4E) << "the fields keep their colour";

  std::ofstream(pc.path("kez.cfg")) << "screen 1F\nfields 77\n";
  const std::size_t said = pc.err().size();
  EXPECT_EQ(run({"/t", "bank"}), 0);
  EXPECT_EQ(pc.err().size(), said) << "nothing is drawn with /t";
}

TEST_F(KezRun, ExitClearsTheScreenInItsStartingColourAndClosesTheCard) {
  std::ofstream(pc.path("kez.cfg")) << "screen 0x1E\nfields 0x4F\n";
  screen.textattr(0x02);  // the colour the editor found
  type("99Y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(last_shown(4, 19, 20), "Exit program (y/n)? ");
  for (int row = 1; row <= 25; ++row)
    for (int col = 1; col <= 80; ++col) ASSERT_EQ(screen.cell(col, row), (platform::Cell{' ', 0x02}));
  EXPECT_FALSE(mpu_is_open());
}

// The MIDI device goes away while the editor runs: it says so on its message
// row and goes on, and the voices can still be saved.
TEST_F(KezRun, ADeviceThatGoesAwayIsSaidAndTheBankCanStillBeSaved) {
  pc.machine().install(std::make_unique<test_support::CallAt>(10 * ms, [this] { pc.peer().hang_up(); }));
  type("82");
  type("kept\r\r");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_TRUE(ever_shown(4, 20, "The MIDI device is gone: nothing reaches the keyboard; save with 82"));
  EXPECT_EQ(test_support::read_file(pc.path("kept.kez")), image);
}

// A bank byte from a file can lie outside 0..4, where no step of one reaches
// the field's range: the step goes to the nearer end instead of asking forever.
TEST_F(KezRun, AStepFromAValueOutsideTheRangeGoesToItsNearerEnd) {
  struct Case {
    std::uint8_t stored;  // data byte 0 of bank 1's message
    std::string_view step;
    int bank;
  };
  for (Case c : {Case{7, "+", 4}, Case{7, "-", 4}, Case{0xFF, "-", 0}, Case{0xFF, "+", 0}}) {
    SCOPED_TRACE(std::to_string(c.stored) + std::string(c.step));
    Bytes odd = image;
    odd[4] = c.stored >> 4;
    odd[5] = c.stored & 0x0F;
    write_bank("odd.kez", odd);
    type("q");  // the load says the keyboard will not store bank 1
    type(c.step);
    type("99y\r");
    EXPECT_EQ(run({"odd"}), 0);
    EXPECT_EQ(current_bank, c.bank);
  }
}

TEST_F(KezRun, PatchNameEditsTheNameOnlyForTheFile) {
  type("83");
  type(
      "\x1b"
      "Soft Piano\r");  // Esc clears the old name from the cursor on
  type("82");
  type("named\r\r");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(bank_name(0), "Soft Piano");
  EXPECT_EQ(pc.peer().received_bytes().size(), 6u * 74) << "nothing more was sent";
  const Bytes saved = test_support::read_file(pc.path("named.kez"));
  ASSERT_EQ(saved.size(), 493u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(saved.data()) + 362), "Soft Piano");
}

TEST_F(KezRun, PanelButtonsGiveFieldNumbersAndValues) {
  // Button 05 while "Enter: " waits (the six voice messages of the start take
  // 432 ms), button 12 while the field waits.
  pc.peer().send_at(800 * ms, {0xCF, 0x05});
  pc.peer().send_at(1200 * ms, {0xCF, 0x0C});
  keys_at(1600 * ms, "99y\r");
  EXPECT_EQ(run({"/p", "bank"}), 0);
  ASSERT_EQ(sends().size(), 7u);
  EXPECT_EQ(sends().back().data(md1l_byte) >> 4, 12);
}

class KezShell : public KezRun {
 protected:
  KezShell() {
    const char* old = std::getenv("COMSPEC");
    if (old) saved_comspec = old;
    had_comspec = old != nullptr;
    input = std::tmpfile();
    std::fputs("\n\n\n", input);
    std::rewind(input);
    pc.machine().in = input;
  }
  ~KezShell() override {
    pc.machine().in = stdin;
    std::fclose(input);
    if (had_comspec) setenv("COMSPEC", saved_comspec.c_str(), 1);
    else unsetenv("COMSPEC");
  }
  std::string saved_comspec;
  bool had_comspec = false;
  std::FILE* input = nullptr;
};

TEST_F(KezShell, ABangCommandRunsWithoutAPauseAndIsOfferedAgain) {
  setenv("COMSPEC", "/bin/sh", 1);
  // Each command leaves the card reset, as a MIDI program run from DOS does on
  // its way out: bytes pass again only once the editor has put it back in UART mode.
  int resets = 0;
  log.on_suspend = [&] {
    pc.machine().outp(static_cast<std::uint16_t>(pc.card().jumpers().base + mpu::status_offset), mpu::cmd_reset);
    EXPECT_FALSE(pc.card().uart_mode());
    ++resets;
  };
  type("90");
  type("!echo ran >> marker\r");
  type("90");
  type("\r");  // the same command, offered for editing
  // The card works both ways afterwards: a panel button picks field 01, and its value goes out.
  pc.peer().send_at(800 * ms, {0xCF, 0x01});
  keys_at(1200 * ms, "33");
  keys_at(1600 * ms, "99y\r");
  EXPECT_EQ(run({"/p", "bank"}), 0);
  EXPECT_EQ(resets, 2);
  std::ifstream marker(pc.path("marker"));
  std::string text((std::istreambuf_iterator<char>(marker)), {});
  EXPECT_EQ(text, "ran\nran\n");
  EXPECT_EQ(pc.out(), "");
  EXPECT_TRUE(ever_shown(4, 19, "DOS> !echo ran >> marker"));
  EXPECT_EQ(last_shown(1, 1, 1), "╒");
  EXPECT_EQ(last_shown(21, 5, 3), "33 ");
  EXPECT_EQ(sends().back().data(mar_byte) & 0x3F, 33);
}

TEST_F(KezShell, AnOrdinaryCommandWaitsForEnterAfterIt) {
  setenv("COMSPEC", "/bin/sh", 1);
  type("90");
  type("echo hi > said\r");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(pc.out(), "Press Enter to continue ");
  EXPECT_EQ(std::fgetc(input), '\n') << "one line was read, no more";
  EXPECT_TRUE(std::ifstream(pc.path("said")).good());
  EXPECT_EQ(last_shown(20, 2, 5), "Piano");
}

// The form drawn anew after the command shows the panel's state again, though
// the state did not change meanwhile.
TEST_F(KezShell, ThePanelsStateStandsOnTheFormDrawnAfterTheCommand) {
  setenv("COMSPEC", "/bin/sh", 1);
  const std::string state = "Audition off (F9 turns it on)";
  pc.machine().panel_state = [&state] { return state; };
  type("90");
  type("!true\r");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(last_shown(4, 20, static_cast<int>(state.size())), state);
}

TEST_F(KezShell, AnInterpreterThatCannotStartIsSaidAndWaitedOn) {
  setenv("COMSPEC", (pc.dir() + "/no-such-shell").c_str(), 1);
  type("90");
  type("!true\r");
  type("99y\r");
  EXPECT_EQ(run({"bank"}), 0);
  EXPECT_EQ(pc.err(), "Cannot start the command interpreter\n");
  EXPECT_EQ(pc.out(), "Press Enter to continue ");
}

class KezWithInstrument : public KezProgram {
 protected:
  KezWithInstrument() : KezProgram() {}
  void plug_in() {
    pc.machine().install(
        std::make_unique<platform::Mpu401Card>(pc.machine(), platform::Mpu401Jumpers{0x340, 3}, &inst));
  }
  instrument::VirtualInstrument inst;
  const instrument::DumpImage memory = instrument::initial_memory();
  Bytes keyboard_voices() const { return Bytes(memory.begin(), memory.begin() + 360); }
};

TEST_F(KezWithInstrument, TheStartUpTakesTheVoicesFromTheKeyboard) {
  plug_in();
  type("s\r");
  pc.machine().install(std::make_unique<test_support::CallAt>(100 * ms, [this] { inst.press_dump_button(); }));
  keys_at(400 * ms, "\r99y\r");  // once the voices are in: 360 bytes take 115 ms
  EXPECT_EQ(run({"/a340", "/i3"}), 0);
  EXPECT_EQ(Bytes(voice_dump.begin(), voice_dump.end()), keyboard_voices());
  EXPECT_TRUE(ever_shown(4, 19, "Data Received (Press a key)"));
  EXPECT_FALSE(ever_shown(4, 19, "Clear Patch Names? "));
  EXPECT_EQ(Bytes(inst.memory().begin(), inst.memory().end()), Bytes(memory.begin(), memory.end()))
      << "bank 1 went back unchanged";
}

TEST_F(KezWithInstrument, LoadFromSynthOffersToClearTheNames) {
  plug_in();
  write_bank("bank.kez", bank_image({"Piano", "Brass"}));
  type("81");
  pc.machine().install(std::make_unique<test_support::CallAt>(1000 * ms, [this] { inst.press_dump_button(); }));
  keys_at(1500 * ms, "\rY\r99y\r");
  EXPECT_EQ(run({"/a340", "/i3", "bank"}), 0);
  EXPECT_TRUE(ever_shown(4, 19, "Clear Patch Names? "));
  for (int bank = 0; bank < 5; ++bank) EXPECT_EQ(bank_name(bank), "") << bank;
  // The keyboard had taken the file's voices at the load, and gave them back.
  EXPECT_EQ(Bytes(voice_dump.begin(), voice_dump.end()), Bytes(inst.memory().begin(), inst.memory().begin() + 360));
  EXPECT_EQ(last_shown(66, 2, 12), "BANK.KEZ    ") << "the next redraw shows the file again";
  EXPECT_TRUE(ever_shown(4, 20, editor::unsaved_note::banks)) << "names cleared are a change no file holds";
}

// The demo bank is the virtual keyboard's own five voices with their names:
// sending it changes nothing in the keyboard.
TEST_F(KezWithInstrument, TheDemoBankIsTheKeyboardsInitialVoices) {
  plug_in();
  const Bytes demo = test_support::read_file(KEZ_EXAMPLES_DIR "/demo.kez");
  ASSERT_EQ(demo.size(), 493u);
  EXPECT_EQ(Bytes(demo.begin(), demo.begin() + 360), keyboard_voices());
  write_bank("demo.kez", demo);
  EXPECT_EQ(run({"/a340", "/i3", "/t", "demo"}), 0);
  EXPECT_EQ(Bytes(inst.memory().begin(), inst.memory().end()), Bytes(memory.begin(), memory.end()));
  EXPECT_EQ(inst.selected(), (instrument::ProgramSelection{0, 100}));
  const std::vector<std::string_view> names = {"Electric Piano", "Brass", "Organ", "Strings", "Bass"};
  for (int bank = 0; bank < 5; ++bank) EXPECT_EQ(bank_name(bank), names[static_cast<std::size_t>(bank)]);
}

}  // namespace
}  // namespace editor_test
