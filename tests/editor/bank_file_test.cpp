// The voice bank file: its name completion, loading, saving and Read Patch.

#include "editor/bank_file.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "driver/mpu401_driver.h"
#include "driver/mpu_start.h"
#include "editor/patch_source.h"
#include "editor/screen_form.h"
#include "editor/screen_messages.h"
#include "librarian/voice_source.h"
#include "platform/program.h"
#include "tests/editor/bank_images.h"
#include "tests/editor/editor_screen.h"
#include "tests/editor/screen_log.h"
#include "tests/support/call_at.h"

namespace editor_test {
namespace {

using namespace editor;
using test_support::read_file;
using test_support::write_file;
constexpr platform::Micros ms = 1000;

// Whether a kept screen showed `text` at (column, row).
bool ever_shown(const ScreenLog& log, int column, int row, std::string_view text) {
  return std::any_of(log.shots.begin(), log.shots.end(), [&](const platform::Console& c) {
    return shot_text(c, column, row, static_cast<int>(text.size())) == text;
  });
}

class BankFiles : public EditorScreen {
 protected:
  BankFiles() {
    voice_dump.fill(0);
    transmit_only = 0;
    mpu_driver_reset();
    mpu_start(mpu::default_port, mpu::default_irq, MidiProgram::kez);
    draw_form();
  }
  ~BankFiles() override {
    mpu_close();
    mpu_driver_reset();
  }
  // A save stopped halfway (a file-size limit) in a child, as the editor would
  // meet it: gives the save's result, the message row and the second row then.
  std::string save_under_a_size_limit(const std::string& typed) {
    int answer[2];
    if (::pipe(answer) != 0) return "no pipe";
    pid_t pid = ::fork();
    if (pid < 0) return "no fork";
    if (pid == 0) {
      ::close(answer[0]);
      platform::install_signal_handlers();  // as every program: the write fails instead of ending it
      rlimit limit{100, 100};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::string second_row;
      pc.machine().install(std::make_unique<test_support::CallAt>(pc.machine().now() + 10 * ms,
                                                                  [&] { second_row = text_at(4, 20, 74); }));
      type(typed);
      pc.keys().press_at(pc.machine().now() + 20 * ms, platform::char_key('q'));
      const int result = save_bank_file();
      const std::string said = std::to_string(result) + " " + message_row() + "|" + second_row;
      (void)!::write(answer[1], said.data(), said.size());
      ::_exit(0);
    }
    ::close(answer[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = ::read(answer[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(answer[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status))
      return "the save ended the editor: status " + std::to_string(status);
    return said;
  }

  Bytes sent() {
    pc.machine().settle(100 * ms);
    Bytes b = pc.peer().received_bytes();
    pc.peer().received.clear();
    return b;
  }
  Bytes dump() const { return Bytes(voice_dump.begin(), voice_dump.end()); }
  Bytes names() const { return Bytes(name_block.begin(), name_block.end()); }
  std::string message_row() { return text_at(4, 19, 74); }
  std::string file() const { return current_file.data(); }
  // The given image loaded as the editor's state, without going through a load.
  void hold(const Bytes& image) {
    std::copy_n(image.begin(), 360, voice_dump.begin());
    std::copy_n(image.begin() + 360, 133, name_block.begin());
    decode_all_banks();
  }
};

TEST_F(BankFiles, NamesAreCompletedAsDosDid) {
  struct Case {
    std::string_view given;
    NameCut cut;
    std::string_view opened;
  };
  const Case cases[] = {
      {"mybank", NameCut::dos, "mybank.kez"},
      {"averylongname", NameCut::dos, "averylon.kez"},
      {"averylongname", NameCut::none, "averylongname.kez"},
      {"bank.new", NameCut::dos, "bank.new"},
      // Only the last component counts: folders keep their names and dots.
      {"voices.d/averylongname", NameCut::dos, "voices.d/averylon.kez"},
      {"voices/averylongname", NameCut::none, "voices/averylongname.kez"},
      {"../banks/piano", NameCut::dos, "../banks/piano.kez"},
      {"./piano", NameCut::dos, "./piano.kez"},
      {"..\\banks\\pianoforte", NameCut::dos, "..\\banks\\pianofor.kez"},
      {"/music/my banks/piano.v2", NameCut::dos, "/music/my banks/piano.v2"},
      {"", NameCut::dos, ".kez"},
      {std::string_view("123456789012345678901234567890123456789012345678901234567890"), NameCut::none,
       "123456789012345678901234567890123456789012345678901234567890.kez"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.given));
    std::array<char, 65> out{};
    ASSERT_TRUE(complete_name(c.given, c.cut, out));
    EXPECT_EQ(std::string_view(out.data()), c.opened);
  }
  // 64 characters fit current_file; a 65th does not, and nothing is cut into another name.
  std::array<char, 65> out{};
  out[0] = 'x';
  EXPECT_FALSE(complete_name(std::string(61, 'a'), NameCut::none, out));
  EXPECT_EQ(out[0], '\0');
  EXPECT_FALSE(complete_name(std::string(65, 'a') + ".kez", NameCut::dos, out));
}

TEST_F(BankFiles, AWholeFileGivesVoicesAndNamesAndSendsBanksOneToFourThenZero) {
  const Bytes image = bank_image({"Piano", "Brass", "Organ", "Strings", std::string(25, 'z')});
  for (std::size_t length : {493u, 600u}) {  // bytes beyond the names are ignored
    SCOPED_TRACE(length);
    Bytes contents = image;
    contents.resize(length, 0x33);
    write_file(pc.path("bank.kez"), contents);
    std::strcpy(bank_name_slot(2), "old");

    EXPECT_EQ(load_bank_file("bank"), 0);
    EXPECT_EQ(dump(), Bytes(image.begin(), image.begin() + 360));
    EXPECT_EQ(names(), Bytes(image.begin() + 360, image.end()));
    EXPECT_EQ(bank_name(4), std::string(25, 'z'));
    EXPECT_EQ(file(), "BANK.KEZ") << "completed, then shown in upper case";
    EXPECT_EQ(text_at(66, 2, 12), "BANK.KEZ    ");
    EXPECT_EQ(sent(), load_traffic(image));
  }
}

// Five whole voice messages first make a bank file; without the name block
// after them (a dump, one cut after its voices) the voices load without names,
// and bad nibbles inside whole messages are taken as they are.
TEST_F(BankFiles, FiveWholeVoiceMessagesLoadAndADumpHasNoNames) {
  const Bytes image = bank_image({"Piano", "Brass"});
  Bytes empty_names(133, 0);
  empty_names.front() = 0xF0;
  empty_names.back() = 0xF7;
  Bytes whole_dump(image.begin(), image.begin() + 360);
  for (std::uint8_t b : {0xF0, 0x43, 0x76, 0x0A}) whole_dump.push_back(b);  // the melody's message begins
  whole_dump.resize(13158, 0x41);
  Bytes bad_nibble = image;
  bad_nibble[72 + 10] = 0x7E;
  struct Case {
    const char* what;
    Bytes contents;
    bool names;
    bool as_read;  // the voice bytes stay as the file has them (a bad nibble is encoded anew when sent)
  };
  const Case cases[] = {
      {"492 bytes", Bytes(image.begin(), image.begin() + 492), false, true},
      {"the voice section alone", Bytes(image.begin(), image.begin() + 360), false, true},
      {"a whole dump", whole_dump, false, true},
      {"a nibble above 15", bad_nibble, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(pc.path("some.kez"), c.contents);
    std::strcpy(bank_name_slot(0), "old");
    EXPECT_EQ(load_bank_file("some"), 0);
    if (c.as_read) {
      EXPECT_EQ(dump(), Bytes(c.contents.begin(), c.contents.begin() + 360));
    }
    EXPECT_EQ(names(), c.names ? Bytes(image.begin() + 360, image.end()) : empty_names);
    EXPECT_EQ(sent().size(), 5u * 74);
  }
}

// Anything that is no bank file is refused with what it is, on the second
// row; the banks, their names and the current file stay, nothing is sent. A
// FIFO is not even opened: it would hold the form until a writer came.
TEST_F(BankFiles, WhatIsNoBankFileIsRefusedWithWhatItIs) {
  const Bytes image = bank_image({"Piano"});
  write_file(pc.path("empty.kez"), {});
  write_file(pc.path("short.kez"), Bytes(image.begin(), image.begin() + 100));
  write_file(pc.path("text.kez"), Bytes(600, 'x'));
  Bytes fourth_cut = image;
  fourth_cut[72 * 3 + 71] = 0x00;  // the fourth message has no end
  write_file(pc.path("cut.kez"), fourth_cut);
  ASSERT_EQ(::symlink("/dev/zero", pc.path("zero.kez").c_str()), 0);
  ASSERT_EQ(::mkfifo(pc.path("fifo.kez").c_str(), 0644), 0);
  ASSERT_EQ(::mkdir(pc.path("adir.kez").c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string reason;
  };
  const Case cases[] = {
      {"empty", "empty.kez is empty: a bank file has 493 bytes"},
      {"short", "short.kez is cut short: 100 bytes, a bank file has 493"},
      {"text", "text.kez does not begin with a voice message: not a bank file"},
      {"cut", "cut.kez: voice 4 (offset 216) is no whole voice message"},
      {"zero", "zero.kez is a character device, not a file"},
      {"fifo", "fifo.kez is a FIFO, not a file"},
      {"adir", "adir.kez is a directory, not a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    hold(bank_image({"Kept"}));
    std::strcpy(current_file.data(), "KEEP.KEZ");
    const Bytes before = dump();
    const auto params = voice_params;
    std::string second_row;
    pc.machine().install(
        std::make_unique<test_support::CallAt>(pc.machine().now() + 10 * ms, [&] { second_row = text_at(4, 20, 74); }));
    pc.keys().press_at(pc.machine().now() + 20 * ms, platform::char_key('q'));
    EXPECT_EQ(load_bank_file(c.name), 1);
    EXPECT_EQ(message_row().substr(0, 43), "Not a bank file: nothing loaded (hit a key)");
    EXPECT_EQ(second_row.substr(0, c.reason.size()), c.reason);
    EXPECT_EQ(text_at(4, 20, 74), std::string(74, ' ')) << "the reason goes with the pause";
    EXPECT_EQ(dump(), before);
    EXPECT_EQ(voice_params, params);
    EXPECT_EQ(bank_name(0), "Kept");
    EXPECT_EQ(file(), "KEEP.KEZ");
    EXPECT_TRUE(sent().empty());
  }
}

// A whole dump loaded is never replaced by a bank file unasked: the save says
// what the file is and asks for another name.
TEST_F(BankFiles, ASaveOverADumpSaysWhatItIsAndAsksForAnotherName) {
  Bytes whole_dump = bank_image({});
  whole_dump.resize(360);
  for (std::uint8_t b : {0xF0, 0x43, 0x76, 0x0A}) whole_dump.push_back(b);
  whole_dump.resize(13158, 0x41);
  write_file(pc.path("backup.all"), whole_dump);
  EXPECT_EQ(load_bank_file("backup.all"), 0);
  ScreenLog log;
  screen.set_backend(&log);
  type("\rmine\rq");  // the current file, then another name
  EXPECT_EQ(save_bank_file(), 0);
  screen.set_backend(nullptr);
  EXPECT_TRUE(ever_shown(log, 4, 20, "BACKUP.ALL is a dump, not a bank file: give another name"));
  EXPECT_EQ(read_file(pc.path("backup.all")), whole_dump);
  EXPECT_EQ(read_file(pc.path("mine.kez")).size(), 493u);
  EXPECT_EQ(file(), "MINE.KEZ");
}

// A voice whose slot byte names no bank of the keyboard's is said when the
// file is loaded, bank by bank.
TEST_F(BankFiles, ASlotByteOutsideTheBanksIsSaidWhenLoaded) {
  Bytes image = bank_image({"Piano"});
  image[72 * 1 + 4] = 0x0;  // bank 2: slot 7
  image[72 * 1 + 5] = 0x7;
  image[72 * 3 + 4] = 0xF;  // bank 4: slot 255
  image[72 * 3 + 5] = 0xF;
  write_file(pc.path("slots.kez"), image);
  ScreenLog log;
  screen.set_backend(&log);
  type("qq");
  EXPECT_EQ(load_bank_file("slots"), 0);
  screen.set_backend(nullptr);
  auto shown = [&log](std::string_view text) { return ever_shown(log, 4, 19, text); };
  EXPECT_TRUE(shown("Bank 2: slot 7 is not 0..4; the keyboard will not store it (Press a key)"));
  EXPECT_TRUE(shown("Bank 4: slot 255 is not 0..4; the keyboard will not store it (Press a key)"));
  EXPECT_EQ(banks_unstorable, 2);
  EXPECT_FALSE(pc.machine().key_waiting());
}

// The name is cut to eight characters for DOS names, but one this editor saved
// whole is found under that whole name.
TEST_F(BankFiles, ALongNameIsFoundWholeElseCut) {
  const Bytes cut = bank_image({"cut"}, 3);
  const Bytes whole = bank_image({"whole"}, 5);
  write_file(pc.path("averylon.kez"), cut);
  EXPECT_EQ(load_bank_file("averylongname"), 0);
  EXPECT_EQ(file(), "AVERYLON.KEZ");
  EXPECT_EQ(bank_name(0), "cut");

  write_file(pc.path("averylongname.kez"), whole);
  EXPECT_EQ(load_bank_file("averylongname"), 0);
  EXPECT_EQ(file(), "AVERYLONGNAME.KEZ");
  EXPECT_EQ(bank_name(0), "whole");
}

// The file as it was named, and the system's reason, on the second row.
TEST_F(BankFiles, AMissingFileChangesNothingAndSaysWhy) {
  hold(bank_image({"Piano"}));
  std::strcpy(current_file.data(), "KEEP.KEZ");
  const Bytes before = dump();
  const auto params = voice_params;
  std::string second_row;
  const platform::Micros now = pc.machine().now();
  pc.machine().install(std::make_unique<test_support::CallAt>(now + 10 * ms, [&] { second_row = text_at(4, 20, 74); }));
  pc.keys().press_at(now + 20 * ms, platform::char_key('q'));
  EXPECT_EQ(load_bank_file("NotHere"), 1);
  EXPECT_EQ(message_row().substr(0, 26), "File not found (hit a key)");
  EXPECT_EQ(second_row.substr(0, 39), "NotHere.kez: No such file or directory ");
  EXPECT_EQ(dump(), before);
  EXPECT_EQ(voice_params, params);
  EXPECT_EQ(bank_name(0), "Piano");
  EXPECT_EQ(file(), "KEEP.KEZ");
  EXPECT_TRUE(sent().empty());
}

TEST_F(BankFiles, ANameTooLongForTheEditorIsRefused) {
  const std::string name = std::string(62, 'n') + ".x";  // 64 characters and more once cut names are tried
  write_file(pc.path(name + "yz"), bank_image({}));
  type("\r");
  EXPECT_EQ(load_bank_file((name + "yz").c_str()), 1);
  EXPECT_EQ(message_row().substr(0, 61), "File name too long: give a shorter, relative path (hit a key)");
  EXPECT_TRUE(sent().empty());
  EXPECT_EQ(file(), "");
}

TEST_F(BankFiles, AnAskedNameClearsTheMessageRowAndAnEmptyOneGoesToTheChooser) {
  write_file(pc.path("asked.kez"), bank_image({"Asked"}));
  type("asked\r");
  EXPECT_EQ(load_bank_file(nullptr), 0);
  EXPECT_EQ(message_row(), std::string(74, ' '));
  EXPECT_EQ(bank_name(0), "Asked");

  // Enter alone opens the chooser: "..", then the file.
  type("\r");
  press(platform::scan::down);
  type("\r");
  EXPECT_EQ(load_bank_file(nullptr), 0);
  // Chosen in the current directory, it is kept by its short name, which the
  // form then shows (and keeps) in upper case.
  EXPECT_EQ(file(), "ASKED.KEZ");
  EXPECT_EQ(text_at(66, 2, 12), "ASKED.KEZ   ");

  // The chooser closed with Esc gives an empty name: no such file, and no
  // reason given for a name nobody typed.
  std::string second_row = "not looked at";
  pc.machine().install(
      std::make_unique<test_support::CallAt>(pc.machine().now() + 10 * ms, [&] { second_row = text_at(4, 20, 74); }));
  type("\r\x1b");
  pc.keys().press_at(pc.machine().now() + 20 * ms, platform::char_key('\r'));
  EXPECT_EQ(load_bank_file(nullptr), 1);
  EXPECT_EQ(message_row().substr(0, 26), "File not found (hit a key)");
  EXPECT_EQ(second_row, std::string(74, ' '));
}

TEST_F(BankFiles, SavingAndLoadingUnderAnotherNameCopiesTheFileByteForByte) {
  const Bytes image = bank_image({"Piano", "", "Organ", std::string(25, 'q'), "Bass"});
  write_file(pc.path("orig.kez"), image);
  ASSERT_EQ(load_bank_file("orig"), 0);
  type("copy\r\r");
  EXPECT_EQ(save_bank_file(), 0);
  EXPECT_EQ(read_file(pc.path("copy.kez")), image);
  EXPECT_EQ(message_row().substr(0, 40), "Banks saved in file copy.kez (Hit a key)");
  EXPECT_EQ(file(), "COPY.KEZ");
  EXPECT_EQ(sent(), load_traffic(image)) << "the load's voices, and nothing for the save";
}

TEST_F(BankFiles, AFileSavedBeforeAnyLoadHasTheNameFrame) {
  hold(bank_image({"Gone"}));
  clear_name_block();  // as after voices taken from the keyboard
  type("fresh\r\r");
  EXPECT_EQ(save_bank_file(), 0);
  const Bytes saved = read_file(pc.path("fresh.kez"));
  ASSERT_EQ(saved.size(), 493u);
  EXPECT_EQ(saved[360], 0xF0);
  EXPECT_EQ(saved[361], 0x00);
  EXPECT_EQ(saved[492], 0xF7);
}

TEST_F(BankFiles, SavingEncodesEveryBankWithAFreshChecksum) {
  hold(bank_image({}));
  param_set("car", voice_params[3], 17);
  voice_dump[72 * 3 + 70] = 0x7F;
  type("edited\r\r");
  EXPECT_EQ(save_bank_file(), 0);
  const Bytes saved = read_file(pc.path("edited.kez"));
  const Bytes m(saved.begin() + 72 * 3, saved.begin() + 72 * 4);
  EXPECT_EQ((m[4 + 16] << 4 | m[5 + 16]) & 0x3F, 17);
  EXPECT_EQ(m[70], nibble_checksum(std::span(m).subspan(4, 66)));
}

TEST_F(BankFiles, OnlyALowerCaseYOverwrites) {
  hold(bank_image({"New"}));
  struct Case {
    std::string_view answer;
    int result;
    bool overwritten;
  };
  for (Case c : {Case{"Y", 1, false}, Case{"n", 1, false}, Case{"", 1, false}, Case{"yes", 0, true}}) {
    SCOPED_TRACE(std::string(c.answer));
    const Bytes old = bank_image({"Old"}, 9);
    write_file(pc.path("there.kez"), old);
    type("there\r");
    type(c.answer);
    type(c.overwritten ? "\r\r" : "\r");  // the saved message waits for a key
    EXPECT_EQ(save_bank_file(), c.result);
    EXPECT_EQ(read_file(pc.path("there.kez")) == old, !c.overwritten);
  }
}

TEST_F(BankFiles, EnterAloneSavesToTheCurrentFileAndWithoutOneSavesNothing) {
  write_file(pc.path("mine.kez"), bank_image({"Mine"}));
  ASSERT_EQ(load_bank_file("mine"), 0);
  std::strcpy(bank_name_slot(1), "Renamed");
  type("\ry\r\r");
  EXPECT_EQ(save_bank_file(), 0);
  EXPECT_EQ(read_file(pc.path("mine.kez"))[362 + 26], 'R') << "the shown name opens the file it came from";

  current_file[0] = '\0';
  const auto files_before = std::distance(std::filesystem::directory_iterator(pc.dir()), {});
  type("\r\r");
  EXPECT_EQ(save_bank_file(), 1);
  EXPECT_EQ(message_row().substr(0, 30), "No file name given (hit a key)");
  EXPECT_FALSE(pc.machine().key_waiting()) << "the message waits for its key";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pc.dir()), {}), files_before);
}

// A name that is no file (a directory, a device) is said and another name asked
// for; a file that cannot be created is said with the system's reason.
TEST_F(BankFiles, ASaveThatCannotBeWrittenSaysSoAndKeepsTheCurrentFile) {
  hold(bank_image({}));
  ASSERT_EQ(::mkdir(pc.path("adir.kez").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("/dev/full", pc.path("full.kez").c_str()), 0);
  struct Case {
    std::string keys;
    std::string_view message;  // the last one
    std::string_view reason;   // on the second row meanwhile
  };
  const Case cases[] = {
      {"adir\r\r", "Filename : ", "adir.kez is a directory, not a file: give another name"},
      {"full\r\r", "Filename : ", "full.kez is a character device, not a file: give another name"},
      {"nodir/x\rq", "Cannot create file nodir/x.kez (Press a key)", "nodir/x.kez: No such file or directory"},
      // The longest answer "Filename : " takes is one too many once ".kez" is added.
      {std::string(61, 's') + "\r\r", "File name too long: give a shorter, relative path (hit a key)", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keys);
    current_file[0] = '\0';
    ScreenLog log;
    screen.set_backend(&log);
    type(c.keys);
    EXPECT_EQ(save_bank_file(), 1);
    screen.set_backend(nullptr);
    EXPECT_EQ(message_row().substr(0, c.message.size()), c.message);
    if (!c.reason.empty()) {
      EXPECT_TRUE(ever_shown(log, 4, 20, c.reason));
    }
    EXPECT_EQ(text_at(4, 20, 74), std::string(74, ' '));
    EXPECT_EQ(file(), "");
    EXPECT_FALSE(pc.machine().key_waiting());
  }
  EXPECT_TRUE(std::filesystem::is_directory(pc.path("adir.kez")));
}

// A save stopped halfway (here by a file-size limit, as a full disk would)
// keeps the old file as it was and says why. In a child of its own: the limit
// holds for the whole process.
TEST_F(BankFiles, ASaveStoppedHalfwayKeepsTheOldFileAndSaysWhy) {
  hold(bank_image({"New"}));
  const Bytes old = bank_image({"Old"}, 9);
  write_file(pc.path("there.kez"), old);
  const std::string said = save_under_a_size_limit("there\ry\r");
  const std::string_view message = "1 Cannot write file there.kez: File too large (Press a key)";
  EXPECT_EQ(said.substr(0, message.size()), message) << said;
  EXPECT_EQ(read_file(pc.path("there.kez")), old);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(pc.dir()), {}), 1) << "no temporary is left";
}

// A name that leaves the reason no room on the row: the reason, whole, on the
// second row, never cut in its middle.
TEST_F(BankFiles, ASaveFailureTooLongForTheRowSaysItsReasonWhole) {
  hold(bank_image({"New"}));
  const std::string name = "a-bank-with-a-name-long-enough-to-fill-the-row.kez";
  write_file(pc.path(name), bank_image({"Old"}, 9));
  const std::string said = save_under_a_size_limit(name + "\ry\r");
  EXPECT_EQ(said.substr(0, 20), "1 Cannot write file ") << said;
  const std::size_t bar = said.find('|');
  ASSERT_NE(bar, std::string::npos) << said;
  EXPECT_NE(said.substr(0, bar).find("(Press a key)"), std::string::npos) << said;
  EXPECT_EQ(said.substr(bar + 1, 14), "File too large") << said;
}

class ReadPatch : public BankFiles {
 protected:
  ReadPatch() {
    hold(bank_image({"Mine 1", "Mine 2", "Mine 3"}, 40));
    current_bank = 1;
    screen.set_backend(&log);
  }
  ~ReadPatch() override { screen.set_backend(nullptr); }
  // The screen while the patch number was first asked for.
  const platform::Console* at_patch_question() const {
    for (const platform::Console& shot : log.shots)
      if (shot_text(shot, 4, 19, 3) == "1) ") return &shot;
    return nullptr;
  }
  ScreenLog log;
};

TEST_F(ReadPatch, OneVoiceAndItsNameComeIntoTheCurrentBank) {
  const Bytes other = bank_image({"First", "Second", "A third patch name long", "Fourth", std::string(25, '5')}, 90);
  write_file(pc.path("other.kez"), other);
  const Bytes before = message_in(concat({dump(), names()}), 1);
  // 0, 6 and a letter are asked again; 03 is taken as it is typed.
  type("other\r0\r6\rx\r03");
  EXPECT_EQ(read_patch(), 0);

  const Bytes now(voice_dump.begin() + 72, voice_dump.begin() + 144);
  EXPECT_EQ(Bytes(now.begin(), now.begin() + 6), Bytes(before.begin(), before.begin() + 6));
  EXPECT_EQ(Bytes(now.begin() + 6, now.begin() + 57), Bytes(other.begin() + 144 + 6, other.begin() + 144 + 57));
  EXPECT_EQ(now[70], nibble_checksum(std::span(now).subspan(4, 66)));
  EXPECT_EQ(bank_name(1), "A third patch name long");
  EXPECT_EQ(bank_name(0), "Mine 1");
  EXPECT_EQ(sent(), bank_traffic(now, 1));
  EXPECT_EQ(text_at(20, 2, 25), "A third patch name long  ");
  EXPECT_EQ(text_at(4, 19, 69), "1) First                  2) Second                Patch Number? : 03");
  // Patches 3 to 5 stand below the question while it waits, each name in 20 cells.
  const platform::Console* asked = at_patch_question();
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(shot_text(*asked, 4, 20, 74), "3) A third patch name l   4) Fourth                5) 55555555555555555555");
  EXPECT_EQ(text_at(4, 20, 74), std::string(74, ' ')) << "and are gone once it is answered";
  EXPECT_EQ(file(), "") << "the current file stays as it was";
}

// A file shorter than a whole bank file has no names, and the voice bytes it
// lacks read 0xFF, even inside the chosen patch.
TEST_F(ReadPatch, AShortFileEmptiesTheBanksNameAndFillsMissingBytesWith0xFF) {
  const Bytes other = bank_image({"Unseen", "Unseen", "Unseen", "Unseen", "Unseen"}, 90);
  struct Case {
    std::size_t length;
    int patch;
    bool kept_back;  // a 0xFF filler byte stays in the message, which then cannot go out
  };
  // 360: the voices whole; 180 ends inside patch 3, after its data byte 15;
  // 100 ends before patch 3 begins.
  for (Case c : {Case{360, 5, false}, Case{492, 2, false}, Case{180, 3, true}, Case{100, 3, true}}) {
    SCOPED_TRACE(c.length);
    log.shots.clear();
    std::strcpy(bank_name_slot(1), "Mine 2");
    write_file(pc.path("nonames.syx"), Bytes(other.begin(), other.begin() + static_cast<long>(c.length)));
    type("nonames.syx\r" + std::to_string(c.patch) + "\r" + (c.kept_back ? "\r" : ""));
    EXPECT_EQ(read_patch(), 0);
    EXPECT_EQ(bank_name(1), "");
    const std::string blank_name(20, ' ');
    if (c.kept_back) EXPECT_EQ(message_row().substr(0, 50), "Bank 2 not sent: not a voice message (Press a key)");
    else
      EXPECT_EQ(text_at(4, 19, 68),
                "1) " + blank_name + "   2) " + blank_name + "  Patch Number? : " + std::to_string(c.patch));
    const platform::Console* asked = at_patch_question();
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(shot_text(*asked, 4, 20, 74), "3) " + blank_name + "   4) " + blank_name + "  5) " + blank_name);

    const std::size_t from = 72 * static_cast<std::size_t>(c.patch - 1);
    auto file_byte = [&](std::size_t offset) -> int { return offset < c.length ? other[offset] : 0xFF; };
    for (int k = 1; k <= 25; ++k) {
      const std::size_t at = from + 4 + 2 * static_cast<std::size_t>(k);
      EXPECT_EQ(voice_params[1][k], (file_byte(at) << 4 | file_byte(at + 1)) & 0xFF) << "data byte " << k;
    }
    EXPECT_EQ(voice_dump[72 + 56], file_byte(from + 56)) << "the high nibble of data byte 26";
    EXPECT_EQ(voice_params[1][0], 1) << "the bank number stays";
    EXPECT_EQ(sent().empty(), c.kept_back);
  }
}

TEST_F(ReadPatch, AMissingFileChangesNothing) {
  const Bytes before = dump();
  type("missing\r\r");
  EXPECT_EQ(read_patch(), 1);
  EXPECT_EQ(message_row().substr(0, 26), "File not found (hit a key)");
  const platform::Console* paused = nullptr;
  for (const platform::Console& shot : log.shots)
    if (shot_text(shot, 4, 19, 26) == "File not found (hit a key)") paused = &shot;
  ASSERT_NE(paused, nullptr);
  EXPECT_EQ(shot_text(*paused, 4, 20, 38), "missing.kez: No such file or directory") << "the name, and why";
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(sent().empty());
}

// A FIFO would hold the form in its open until a writer came: it is refused by
// what it is, at once.
TEST_F(ReadPatch, WhatIsNoFileIsRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo(pc.path("fifo.kez").c_str(), 0644), 0);
  const Bytes before = dump();
  std::string second_row;
  pc.machine().install(
      std::make_unique<test_support::CallAt>(pc.machine().now() + 10 * ms, [&] { second_row = text_at(4, 20, 74); }));
  type("fifo\r");
  pc.keys().press_at(pc.machine().now() + 20 * ms, platform::char_key('q'));
  EXPECT_EQ(read_patch(), 1);
  EXPECT_EQ(second_row.substr(0, 30), "fifo.kez is a FIFO, not a file");
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(sent().empty());
}

// A reader standing in for the librarian: "many.op2" holds 175 voices, voice n
// with data bytes n + k and the name "Voice n"; "two.sbi" holds two; "cut.ibk"
// is damaged; anything else is a bank file.
PatchSource fake_reader(std::span<const std::uint8_t>, std::string_view file_name, std::vector<SourcePatch>& patches,
                        std::string& error) {
  const auto voices = [&](int count) {
    for (int n = 1; n <= count; ++n) {
      SourcePatch p;
      for (int k = 0; k < 33; ++k) p.data[static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(n + k);
      p.name = "Voice " + std::to_string(n);
      patches.push_back(p);
    }
    return PatchSource::voices;
  };
  if (file_name == "many.op2") return voices(175);
  if (file_name == "two.sbi") return voices(2);
  if (file_name == "cut.ibk") {
    error = "cut.ibk: 3000 bytes, an IBK file has 3204";
    return PatchSource::damaged;
  }
  return PatchSource::bank_file;
}

class ReadPatchFromSources : public ReadPatch {
 protected:
  ReadPatchFromSources() {
    patch_source_reader = fake_reader;
    for (const char* f : {"many.op2", "two.sbi", "cut.ibk"}) write_file(pc.path(f), Bytes(10, 0));
  }
  ~ReadPatchFromSources() override { patch_source_reader = nullptr; }
  // Data bytes 1..25 and the high nibble of 26 are the chosen voice's; the
  // header and the bank number the bank's own.
  void expect_copied(int n, const Bytes& before) {
    const Bytes now(voice_dump.begin() + 72, voice_dump.begin() + 144);
    EXPECT_EQ(Bytes(now.begin(), now.begin() + 6), Bytes(before.begin(), before.begin() + 6));
    for (int k = 1; k <= 25; ++k) EXPECT_EQ(voice_params[1][k], n + k) << "data byte " << k;
    EXPECT_EQ(now[56], (n + 26) >> 4);
    EXPECT_EQ(Bytes(now.begin() + 57, now.end() - 2), Bytes(before.begin() + 57, before.end() - 2));
    EXPECT_EQ(now[70], nibble_checksum(std::span(now).subspan(4, 66)));
    EXPECT_EQ(sent(), bank_traffic(now, 1));
    EXPECT_EQ(bank_name(1), "Voice " + std::to_string(n));
  }
};

TEST_F(ReadPatchFromSources, ManyVoicesAreListedAScreenAtATimeAndTheNumberTakesThreeDigits) {
  const Bytes before = message_in(concat({dump(), names()}), 1);
  // One screen looked at, Esc on the second stops the list before the third;
  // 176 and 0 are asked again; 123 is taken at its third digit, with no Enter.
  type(
      "many.op2\r \x1b"
      "176\r0\r123");
  EXPECT_EQ(read_patch(), 0);
  expect_copied(123, before);
  std::vector<std::string> tops;
  for (const platform::Console& shot : log.shots) {
    const std::string top = shot_text(shot, 1, 1, 20);
    if (tops.empty() || tops.back() != top) tops.push_back(top);
  }
  EXPECT_NE(std::find(tops.begin(), tops.end(), "  1) Voice 1        "), tops.end());
  EXPECT_NE(std::find(tops.begin(), tops.end(), " 67) Voice 67       "), tops.end());
  EXPECT_EQ(std::find(tops.begin(), tops.end(), "133) Voice 133      "), tops.end());
  EXPECT_EQ(text_at(4, 19, 27), "Patch Number (1-175)? : 123");
  EXPECT_EQ(text_at(1, 1, 3), "╒══") << "the form is back";
  EXPECT_EQ(text_at(20, 2, 25), "Voice 123                ");
}

TEST_F(ReadPatchFromSources, AFewVoicesAreShownAsABanksAndOnlyTheirNumbersTaken) {
  const Bytes before = message_in(concat({dump(), names()}), 1);
  type("two.sbi\r3\r02");
  EXPECT_EQ(read_patch(), 0);
  expect_copied(2, before);
  EXPECT_EQ(text_at(4, 19, 69), "1) Voice 1                2) Voice 2               Patch Number? : 02");
}

TEST_F(ReadPatchFromSources, ADamagedFileSaysWhereAndChangesNothing) {
  const Bytes before = dump();
  type("cut.ibk\r\r");
  EXPECT_EQ(read_patch(), 1);
  EXPECT_EQ(message_row().substr(0, 53), "cut.ibk: 3000 bytes, an IBK file has 3204 (hit a key)");
  EXPECT_EQ(dump(), before);
  EXPECT_TRUE(sent().empty());
}

// The real thing: an instrument of freedoom's GENMIDI lump, chosen by its
// three-digit number, arrives converted as the librarian converts it.
TEST_F(ReadPatchFromSources, AWadsInstrumentIsCopiedByAThreeDigitNumber) {
  const Bytes wad = read_file(KEZ_FREEDOOM_WAD);
  ASSERT_FALSE(wad.empty()) << KEZ_FREEDOOM_WAD << " is missing: scripts/install-deps fetches it";
  librarian::VoiceSource source;
  std::string error;
  ASSERT_TRUE(librarian::read_voice_source(wad, "freedoom2.wad", source, error)) << error;
  ASSERT_EQ(source.voices.size(), 175u);
  const librarian::SourceVoice& expected = source.voices[129];

  patch_source_reader = read_librarian_patch;
  write_file(pc.path("freedoom2.wad"), wad);
  const Bytes before = message_in(concat({dump(), names()}), 1);
  type(
      "freedoom2.wad\r\x1b"
      "130");
  EXPECT_EQ(read_patch(), 0);
  const Bytes now(voice_dump.begin() + 72, voice_dump.begin() + 144);
  EXPECT_EQ(Bytes(now.begin(), now.begin() + 6), Bytes(before.begin(), before.begin() + 6));
  for (int k = 1; k <= 25; ++k) EXPECT_EQ(voice_params[1][k], expected.data[static_cast<std::size_t>(k)]) << k;
  EXPECT_EQ(now[56], expected.data[26] >> 4);
  EXPECT_EQ(sent(), bank_traffic(now, 1));
  EXPECT_EQ(bank_name(1), expected.name.substr(0, 25));
  EXPECT_EQ(text_at(4, 19, 27), "Patch Number (1-175)? : 130");
}

// What Read Patch reads as a bank, as it always did, and what it hands on.
TEST(LibrarianPatch, BanksAndUnknownFilesStayBanksOthersAreReadOrSaidDamaged) {
  const Bytes bank = bank_image({"A", "B", "C", "D", "E"}, 7);
  const Bytes two_messages =
      concat({Bytes{0xC0, 0x05}, message_in(bank, 0), Bytes{0xF0, 0x7E, 0x00, 0xF7}, message_in(bank, 3)});
  Bytes ibk{'I', 'B', 'K', 0x1A};
  ibk.resize(3000, 0);
  struct Case {
    const char* name;
    Bytes bytes;
    PatchSource kind;
    std::size_t voices;
  };
  const Case cases[] = {
      {"bank.dat", bank, PatchSource::bank_file, 0},
      {"short.kez", Bytes(bank.begin(), bank.begin() + 150), PatchSource::bank_file, 0},  // a cut bank stays a bank
      {"notes.txt", Bytes(50, 'x'), PatchSource::bank_file, 0},
      {"two.syx", two_messages, PatchSource::voices, 2},
      {"cut.ibk", ibk, PatchSource::damaged, 0},
      {"empty.sbi", Bytes(52, 0), PatchSource::damaged, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<SourcePatch> patches;
    std::string error;
    EXPECT_EQ(read_librarian_patch(c.bytes, c.name, patches, error), c.kind);
    EXPECT_EQ(patches.size(), c.voices);
    if (c.kind == PatchSource::damaged) {
      EXPECT_EQ(error.rfind(c.name, 0), 0u) << error;
    }
  }
}

}  // namespace
}  // namespace editor_test
