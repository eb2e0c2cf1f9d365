/*
 * Runs kezdump's main routine on a virtual PC and judges it from outside: exit status, printed
 * text, files written and bytes on the cable. The receive tests queue a dump at the peer, often
 * with a key press or a file-system change timed against it, then compare the saved file with
 * slices of what was sent. The transmit tests go the other way, from a file on disk to the peer's
 * record of bytes and times. The last group covers options, help and finding the card. Byte
 * positions throughout follow the fixture's layout: voices from 0, melody from 360, chords from
 * 10418, drummer from 12468, end at 13158.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "dump/dump_image.h"
#include "dump/kezdump_main.h"
#include "instrument/virtual_instrument.h"
#include "platform/dos.h"
#include "platform/pc.h"
#include "tests/dump/dump_fixture.h"
#include "tests/support/call_at.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::TestPc;
using Bytes = std::vector<std::uint8_t>;

// Machine time is counted in microseconds.
constexpr platform::Micros ms = 1000;
constexpr const char* start_text = "Start bulk data dump (or hit any key to abort)\n";

Bytes full_dump() { return dump_fixture::keyboard_dump(); }

// The byte at `to` is not included, so neighbouring sections share a border number: 0 to 360, then
// 360 to 10418.
Bytes slice(const Bytes& d, std::size_t from, std::size_t to) { return Bytes(d.begin() + from, d.begin() + to); }

int run(TestPc& pc, std::vector<std::string> args) { return pc.run(kezdump_main, std::move(args)); }

TEST(KezdumpReceive, AFullDumpIsSavedFromItsFirstF0) {
  TestPc pc;
  Bytes dump = full_dump();
  // Active sensing, clock and a stray note before the dump are not stored.
  pc.peer().send_at(50 * ms, {0xFE, 0xF8, 0x90, 0x3C});
  // The dump follows the four stray bytes on the cable although its time is the earlier one.
  pc.peer().send_at(0, dump);
  EXPECT_EQ(run(pc, {"song.all"}), 0);
  EXPECT_EQ(test_support::read_file(pc.path("song.all")), dump);
  // One dot for each full 1000 bytes: 13158 bytes give 13.
  EXPECT_EQ(pc.out(), std::string(start_text) + "Receiving" + std::string(13, '.') + "done\n");
  EXPECT_EQ(pc.err(), "");
}

struct Selection {
  // Placed before the file name, since options after it have no effect.
  std::vector<std::string> options;
  // Half-open positions in the full dump. Chords and drummer adjoin, so choosing both is the one
  // range 10418 to 13158.
  std::vector<std::pair<std::size_t, std::size_t>> ranges;  // what the file holds, in order
};

class KezdumpSections : public ::testing::TestWithParam<Selection> {};

TEST_P(KezdumpSections, TheFileHoldsTheChosenSectionsInDumpOrder) {
  TestPc pc;
  Bytes dump = full_dump();
  pc.peer().send_at(10 * ms, dump);
  std::vector<std::string> args = GetParam().options;
  args.push_back("out.syx");
  ASSERT_EQ(run(pc, args), 0);
  Bytes expected;
  for (auto [from, to] : GetParam().ranges) {
    Bytes part = slice(dump, from, to);
    expected.insert(expected.end(), part.begin(), part.end());
  }
  EXPECT_EQ(test_support::read_file(pc.path("out.syx")), expected);
}

// With no option the file holds the whole dump. The pair /vcd and /dcv shows that the order of the
// letters does not change the order in the file.
INSTANTIATE_TEST_SUITE_P(Options, KezdumpSections,
                         ::testing::Values(Selection{{}, {{0, 13158}}}, Selection{{"/m"}, {{360, 10418}}},
                                           Selection{{"/vcd"}, {{0, 360}, {10418, 13158}}},
                                           Selection{{"/dcv"}, {{0, 360}, {10418, 13158}}},
                                           Selection{{"/d", "/v"}, {{0, 360}, {12468, 13158}}},
                                           Selection{{"/c"}, {{10418, 12468}}},
                                           // A switch given 65536 times is still given: its count does not wrap to 0.
                                           Selection{{"/" + std::string(65536, 'v'), "/m"}, {{0, 10418}}}));

TEST(KezdumpReceive, OptionsAfterTheFileNameAreIgnored) {
  TestPc pc;
  Bytes dump = full_dump();
  pc.peer().send_at(10 * ms, dump);
  ASSERT_EQ(run(pc, {"out.all", "/v"}), 0);
  // Had /v counted, the file would hold the 360 bytes of the voices.
  EXPECT_EQ(test_support::read_file(pc.path("out.all")).size(), dump::dump_bytes);
}

// On a keyboard whose dump button the host knows (the virtual one's panel key),
// the wait says where it is; a keyboard of the user's own gets the text alone.
TEST(KezdumpReceive, TheWaitSaysWhereTheDumpButtonIsWhereTheHostKnows) {
  TestPc pc;
  pc.machine().dump_button = "F12";
  // No dump is sent here, so the key is what ends the wait.
  pc.keys().press_at(200 * ms, platform::char_key('q'));
  EXPECT_EQ(run(pc, {"out.all"}), 1);
  EXPECT_EQ(pc.out(), std::string(start_text) + "(The keyboard's dump button is F12 here.)\nAborted\n");
}

TEST(KezdumpReceive, AKeyBeforeTheDumpAbortsWithoutAFile) {
  TestPc pc;
  pc.keys().press_at(200 * ms, platform::char_key('q'));
  EXPECT_EQ(run(pc, {"out.all"}), 1);
  EXPECT_EQ(pc.out(), std::string(start_text) + "Aborted\n");
  // An empty result fits both a missing file and an empty one, which is why the next check tries
  // to open it.
  EXPECT_TRUE(test_support::read_file(pc.path("out.all")).empty());
  EXPECT_FALSE(platform::dos_fopen("out.all", "rb")) << "no file is created";
  // Nothing has been received yet, so the key is left for whatever reads the keyboard next. Once a
  // dump has begun, the key that ends it is read.
  EXPECT_TRUE(platform::machine().key_waiting()) << "the key is left unread";
}

TEST(KezdumpReceive, ADumpThatStopsShortWaitsForAKeyAndKeepsZeros) {
  TestPc pc;
  Bytes dump = full_dump();
  Bytes part = slice(dump, 0, 5000);
  pc.peer().send_at(10 * ms, part);
  // At MIDI's 31250 baud 5000 bytes take 1.6 seconds, so a key at ten seconds comes long after the
  // last byte and cuts nothing off.
  pc.keys().press_at(10'000 * ms, platform::char_key(' '));
  ASSERT_EQ(run(pc, {"/v", "/m", "/c", "/d", "short.all"}), 1) << "a partial backup is no success";
  Bytes file = test_support::read_file(pc.path("short.all"));
  // The file has its full size even so: sections keep their places, and the 8158 bytes that never
  // came are zeros.
  ASSERT_EQ(file.size(), dump::dump_bytes);
  EXPECT_EQ(slice(file, 0, 5000), part);
  EXPECT_TRUE(std::all_of(file.begin() + 5000, file.end(), [](std::uint8_t b) { return b == 0; }));
  EXPECT_EQ(pc.out(), std::string(start_text) + "Receiving.....done\n");
  EXPECT_EQ(
      pc.err(),
      "Dump incomplete: 5000 of 13158 bytes received; the rest of short.all is zero bytes. Start the dump again.\n");
  EXPECT_FALSE(platform::machine().key_waiting()) << "the key that ended the receive is read";
}

// Only what the file holds counts: the voices whole are a whole backup of the
// voices, however early the dump was stopped; the melody cut short is not.
TEST(KezdumpReceive, ADumpStoppedShortFailsOnlyWhenTheFileLacksBytes) {
  struct Case {
    const char* option;
    std::size_t received;
    int status;
  };
  // The voices end at 360, so 360 bytes are enough and 359 are one short. The melody ends at
  // 10418, so 5000 bytes leave it incomplete, while 10418 complete voices and melody although
  // chords and drummer never came.
  for (Case c : {Case{"/v", 360, 0}, Case{"/v", 359, 1}, Case{"/m", 5000, 1}, Case{"/vm", 10418, 0}}) {
    SCOPED_TRACE(std::string(c.option) + " after " + std::to_string(c.received) + " bytes");
    TestPc pc;
    pc.peer().send_at(10 * ms, slice(full_dump(), 0, c.received));
    pc.keys().press_at(10'000 * ms, platform::char_key(' '));
    EXPECT_EQ(run(pc, {c.option, "part.syx"}), c.status);
    // A message on the error stream and a nonzero status must go together.
    EXPECT_EQ(pc.err().empty(), c.status == 0) << pc.err();
  }
}

// Active Sensing between the messages and a clock byte inside one: real-time
// bytes come anywhere, and none of them is dump data.
TEST(KezdumpReceive, RealTimeBytesAnywhereInTheDumpAreDropped) {
  TestPc pc;
  const Bytes dump = full_dump();
  Bytes cable;
  for (std::size_t i = 0; i < dump.size(); ++i) {
    cable.push_back(dump[i]);
    // The first one comes directly after the opening F0, and most of the others fall inside
    // messages too: 136 in all.
    if (i % 97 == 0) cable.push_back(0xFE);
  }
  cable.insert(cable.begin() + 40, 0xF8);  // inside the first voice message
  cable.push_back(0xFF);                   // and one after the end: the dump is already whole
  pc.peer().send_at(10 * ms, cable);
  ASSERT_EQ(run(pc, {"out.all"}), 0) << pc.err();
  EXPECT_EQ(test_support::read_file(pc.path("out.all")), dump);
  // Still 13 dots, so dropped bytes do not count as progress.
  EXPECT_EQ(pc.out(), std::string(start_text) + "Receiving" + std::string(13, '.') + "done\n");
}

TEST(KezdumpReceive, AFloodBeforeTheDumpNeverCorruptsIt) {
  TestPc pc;
  Bytes noise(5000, 0xF8);  // five rings' worth of clock bytes
  pc.peer().send_at(0, noise);
  Bytes dump = full_dump();
  // The dump comes straight after the noise. Losing noise in a full ring would do no harm, but
  // losing a byte of the dump would show in the comparison.
  pc.peer().send_at(0, dump);
  ASSERT_EQ(run(pc, {"out.all"}), 0);
  EXPECT_EQ(test_support::read_file(pc.path("out.all")), dump);
}

// Where the dump could not be kept is found before it is waited for.
TEST(KezdumpReceive, AnOutputThatCannotBeWrittenIsRefusedBeforeTheWait) {
  struct Case {
    const char* name;
    const char* reason;
  };
  for (Case c : {Case{"nodir/out.all", "No such file or directory"}, Case{"folder", "Is a directory"},
                 Case{"notes.txt/out.all", "Not a directory"}}) {
    SCOPED_TRACE(c.name);
    TestPc pc;
    // The folder and the text file are there so that the second and third names fail for their own
    // reasons; "nodir" is left out on purpose.
    ASSERT_EQ(mkdir(pc.path("folder").c_str(), 0755), 0);
    test_support::write_file(pc.path("notes.txt"), {'n', '\n'});
    // A dump is on its way, so a program that went on to wait would print its start text and the
    // check on the output would fail.
    pc.peer().send_at(10 * ms, full_dump());
    EXPECT_EQ(run(pc, {c.name}), 1);
    EXPECT_EQ(pc.err(), std::string("Cannot write file ") + c.name + ": " + c.reason + "\n");
    EXPECT_EQ(pc.out(), "") << "no wait for the dump";
    EXPECT_FALSE(pc.card().uart_mode()) << "the card is not opened";
  }
}

// A folder that goes away while the dump arrives: the dump, whole and in
// memory only, is kept in the state folder, never over a file there.
TEST(KezdumpReceive, AWholeDumpThatCannotBeSavedIsKeptInTheStateFolder) {
  // The first round has no state folder at either level, so the program has to make both. In the
  // second the folder holds an out.all already, and the dump must go to out.all.2.
  for (const char* kept : {"out.all", "out.all.2"}) {
    SCOPED_TRACE(kept);
    TestPc pc;
    const std::string state = pc.path("state/kez");
    platform::set_user_state_dir(state);
    if (std::string(kept) != "out.all") {
      platform::set_user_state_dir(pc.path("state"));
      ASSERT_EQ(mkdir(pc.path("state").c_str(), 0755), 0);
      test_support::write_file(pc.path("state/out.all"), {0x2A});
    }
    ASSERT_EQ(mkdir(pc.path("sub").c_str(), 0755), 0);
    // The folder goes one second in: after the check made before the wait, and before the end of a
    // dump that needs over four seconds on the wire. rmdir removes only an empty folder, so this
    // also requires that the program has left no file there by then.
    test_support::CallAt remove(1000 * ms, [&] { ASSERT_EQ(rmdir(pc.path("sub").c_str()), 0); });
    pc.machine().attach(remove);
    const Bytes dump = full_dump();
    pc.peer().send_at(10 * ms, dump);
    EXPECT_EQ(run(pc, {"sub/out.all"}), 1);
    // The kept file takes the last part of the name given, so sub/out.all becomes out.all in the
    // state folder.
    const std::string where = platform::user_state_dir() + "/" + kept;
    EXPECT_EQ(test_support::read_file(where), dump);
    EXPECT_EQ(pc.err(), "Cannot write file sub/out.all: No such file or directory\nThe dump is saved as " + where +
                            " instead; move it where it belongs from there.\n");
    if (std::string(kept) != "out.all") {
      EXPECT_EQ(test_support::read_file(pc.path("state/out.all")), Bytes{0x2A});
    }
  }
}

TEST(KezdumpReceive, ADumpThatCanBeSavedNowhereIsSaidLost) {
  TestPc pc;
  test_support::write_file(pc.path("plain"), {0x2A});
  platform::set_user_state_dir(pc.path("plain/kez"));  // under a file: no folder can be made
  ASSERT_EQ(mkdir(pc.path("sub").c_str(), 0755), 0);
  test_support::CallAt remove(1000 * ms, [&] { ASSERT_EQ(rmdir(pc.path("sub").c_str()), 0); });
  // The same trick as above: the name passes the first check and fails at the save.
  pc.machine().attach(remove);
  pc.peer().send_at(10 * ms, full_dump());
  EXPECT_EQ(run(pc, {"sub/out.all"}), 1);
  EXPECT_EQ(pc.err(), "Cannot write file sub/out.all: No such file or directory\nIt could not be saved in " +
                          pc.path("plain/kez") + " either (Not a directory): the dump is lost.\n");
}

// A dump that ended early is no backup: an old file of the name stays as it
// was, and what arrived goes beside it under the first free name.
TEST(KezdumpReceive, AnIncompleteDumpNeverReplacesAFile) {
  struct Case {
    std::vector<std::string> existing;
    const char* written;
  };
  // Each case has one more name taken than the one before, so the search must go on from
  // .incomplete to .incomplete.2 and then .incomplete.3.
  for (const Case& c :
       {Case{{"good.all"}, "good.all.incomplete"}, Case{{"good.all", "good.all.incomplete"}, "good.all.incomplete.2"},
        Case{{"good.all", "good.all.incomplete", "good.all.incomplete.2"}, "good.all.incomplete.3"}}) {
    SCOPED_TRACE(c.written);
    TestPc pc;
    // The old files have the size of a real dump, so an overwrite shows in their bytes and not
    // merely in their length.
    const Bytes old(dump::dump_bytes, 0x2A);
    for (const std::string& f : c.existing) test_support::write_file(pc.path(f), old);
    const Bytes part = slice(full_dump(), 0, 5000);
    pc.peer().send_at(10 * ms, part);
    pc.keys().press_at(10'000 * ms, platform::char_key(' '));
    EXPECT_EQ(run(pc, {"good.all"}), 1);
    for (const std::string& f : c.existing) EXPECT_EQ(test_support::read_file(pc.path(f)), old) << f;
    const Bytes written = test_support::read_file(pc.path(c.written));
    ASSERT_EQ(written.size(), dump::dump_bytes);
    EXPECT_EQ(slice(written, 0, 5000), part);
    EXPECT_EQ(pc.err(), std::string("Dump incomplete: 5000 of 13158 bytes received; good.all is kept as it was, and "
                                    "what arrived is in ") +
                            c.written + ", the rest zero bytes. Start the dump again.\n");
  }
}

// Bytes that came whole but are not the keyboard's messages (noise after an
// F0, bytes lost and a note inside) make no backup either; the header bytes
// after 43 76 are the keyboard's own and are not looked at.
TEST(KezdumpReceive, ADumpThatIsNotTheKeyboardsMessagesIsHandledAsAnIncompleteOne) {
  struct Case {
    const char* what;
    // Position in the full dump, the same count the messages use.
    std::size_t at;
    std::uint8_t byte;
    // Empty means that no option is passed.
    const char* option;
    const char* fault;  // empty: a good dump
  };
  // Positions follow the layout. Byte 74 is the model byte of the second voice message, and 11000
  // lies in the second chord message, which runs from 10828 to 11238. Byte 1359 ends the first
  // melody message; with its F7 gone, the fault is noticed one byte later, at the next F0. The
  // last two rows must pass: header bytes are not checked, and damage in the melody does not
  // matter to a file without it.
  const Case cases[] = {
      {"model byte", 72 + 2, 0x77, "",
       "the voice section is five messages of 72 bytes (F0 43 76 ... F7), but byte 74 is 77"},
      {"voice end", 359, 0x00, "",
       "the voice section is five messages of 72 bytes (F0 43 76 ... F7), but byte 359 is 00"},
      {"note inside a chord message", 11000, 0x90, "",
       "the chord section is five messages of 410 bytes (F0 43 76 ... F7), but byte 11000 is 90"},
      {"melody end lost", 1359, 0x05, "",
       "the melody section is whole system-exclusive messages (F0 ... F7), but byte 1360 is F0 inside a message, where "
       "only data bytes below 80 and the end F7 belong"},
      {"drummer's start", 12468, 0x05, "",
       "the drummer section is whole system-exclusive messages (F0 ... F7), but byte 12468 is 05 where a message "
       "begins with F0"},
      {"drummer cut", 13157, 0x05, "",
       "the drummer section is whole system-exclusive messages (F0 ... F7), but it ends inside a message, before its "
       "F7"},
      {"a voice header byte", 3, 0x7F, "", ""},
      {"a melody fault not chosen", 1359, 0x05, "/vcd", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPc pc;
    test_support::write_file(pc.path("good.all"), {0x2A});
    Bytes dump = full_dump();
    // One byte is replaced and none removed, so the dump still has its full length and cannot be
    // refused for being short.
    dump[c.at] = c.byte;
    pc.peer().send_at(10 * ms, dump);
    std::vector<std::string> args{"good.all"};
    // The option has to come before the file name to count.
    if (*c.option) args.insert(args.begin(), c.option);
    const int status = run(pc, args);
    if (!*c.fault) {
      EXPECT_EQ(status, 0) << pc.err();
      continue;
    }
    EXPECT_EQ(status, 1);
    EXPECT_EQ(test_support::read_file(pc.path("good.all")), Bytes{0x2A});
    // The damaged byte is kept as it came; nothing is repaired or zeroed.
    EXPECT_EQ(test_support::read_file(pc.path("good.all.incomplete")), dump);
    EXPECT_EQ(pc.err(), std::string("Dump damaged: ") + c.fault +
                            ". good.all is kept as it was, and what arrived is in good.all.incomplete. Start the "
                            "dump again.\n");
  }
}

TEST(KezdumpReceive, TheVirtualKeyboardsOwnDumpIsWhole) {
  TestPc pc;
  // The virtual keyboard's memory must pass the same checks as a dump from the cable, so a change
  // to either side that breaks the message layout fails here.
  const instrument::DumpImage memory = instrument::initial_memory();
  pc.peer().send_at(10 * ms, Bytes(memory.begin(), memory.end()));
  EXPECT_EQ(run(pc, {"all.syx"}), 0) << pc.err();
  EXPECT_EQ(pc.err(), "");
}

// --- transmit

TEST(KezdumpTransmit, SendsTheFileByteExactPacedByTheBiosClock) {
  TestPc pc;
  Bytes dump = full_dump();
  test_support::write_file(pc.path("back.all"), dump);
  // With /t the section switch does not narrow what is sent: the whole file goes out although /v
  // is given.
  ASSERT_EQ(run(pc, {"/t", "/v", "back.all"}), 0);
  EXPECT_EQ(pc.peer().received_bytes(), dump);

  const auto& rx = pc.peer().received;
  for (std::size_t i = 1; i < rx.size(); ++i)
    ASSERT_GE(rx[i].at - rx[i - 1].at, platform::midi_wire::byte_time) << "faster than the wire at byte " << i;
  // Each 250-byte block starts on a new tick: 53 blocks, at least 52 tick waits.
  int waits = 0;
  // Bytes of one block follow each other at about the wire rate, so a gap of more than two wire
  // times is counted as a wait between blocks.
  for (std::size_t i = 1; i < rx.size(); ++i) waits += rx[i].at - rx[i - 1].at > 2 * platform::midi_wire::byte_time;
  EXPECT_GE(waits, 52) << "a wait for the tick before each block";
  const platform::Micros wire = dump.size() * platform::midi_wire::byte_time;
  const platform::Micros took = rx.back().at - rx.front().at;
  EXPECT_GT(took, wire);
  // A block of 250 bytes needs 80 ms on the wire and a tick comes about every 55 ms, so a block
  // takes two ticks, 110 ms, or some 1.37 times the wire time.
  EXPECT_LT(took, wire * 3 / 2) << "the pacing costs less than half the wire time again";
  EXPECT_EQ(pc.out(), "Sending" + std::string(13, '.') + "done\n") << "a dot per 1000 bytes, as the receive shows";
  // The program must not end with bytes still in the card, where closing it could lose them.
  EXPECT_FALSE(pc.card().has_pending_output());
}

// A message of `size` bytes.
Bytes message(std::size_t size) {
  // The size must be at least 2, or the two ends fall on the same byte.
  Bytes m(size, 0x11);
  m.front() = 0xF0;
  m.back() = 0xF7;
  return m;
}

TEST(KezdumpTransmit, SendsAShortFileWholeAndCutsALongOne) {
  // Nothing at all, the voices, a chords file, and a dump with 500 bytes too many.
  for (std::size_t size : {std::size_t{0}, std::size_t{360}, std::size_t{2050}, dump::dump_bytes + 500}) {
    TestPc pc;
    Bytes bytes = full_dump();
    bytes.resize(std::min(size, bytes.size()));
    // The first 2050 bytes of a dump would end inside a melody message and be refused, so this
    // size takes the five chord messages instead, 5 times 410 bytes.
    if (size == 2050) bytes = slice(full_dump(), 10418, 12468);  // a chords file, as /c writes it
    const Bytes more = message(500);
    // The extra bytes are a message of their own. The first 13158 bytes therefore still end on an
    // F7, and the file is cut there and not refused.
    if (size > dump::dump_bytes) bytes.insert(bytes.end(), more.begin(), more.end());
    test_support::write_file(pc.path("f.syx"), bytes);
    platform::Micros before = pc.clock().now();
    ASSERT_EQ(run(pc, {"/t", "f.syx"}), 0) << size;
    Bytes expected(bytes.begin(), bytes.begin() + std::min(size, dump::dump_bytes));
    EXPECT_EQ(pc.peer().received_bytes(), expected) << size;
    // Even an empty file waits for the second tick before the port is closed.
    EXPECT_GT(pc.clock().now() - before, 55 * ms) << size;
  }
}

// No dump holds a real-time byte: one in a file (a System Reset, a clock) is
// not sent; every other byte goes as it stands.
TEST(KezdumpTransmit, RealTimeBytesOfAFileAreNotSent) {
  TestPc pc;
  // Three of the real-time bytes stand inside a message and 0xFA stands between two; 13 bytes in
  // the file leave 9 on the cable.
  const Bytes file{0xF0, 0x43, 0xF8, 0x76, 0xFE, 0x00, 0xFF, 0x3C, 0xF7, 0xFA, 0xF0, 0x64, 0xF7};
  test_support::write_file(pc.path("f.syx"), file);
  ASSERT_EQ(run(pc, {"/t", "f.syx"}), 0);
  EXPECT_EQ(pc.peer().received_bytes(), (Bytes{0xF0, 0x43, 0x76, 0x00, 0x3C, 0xF7, 0xF0, 0x64, 0xF7}));
}

// What would leave the keyboard inside a message, or is no dump at all, is
// not sent: said with the byte where it goes wrong, status 1.
TEST(KezdumpTransmit, AFileThatIsNotWholeMessagesSendsNothing) {
  struct Case {
    const char* what;
    Bytes file;
    std::string reason;
  };
  Bytes long_cut = full_dump();
  // The file ends in an F7 and is well formed as a whole, 13358 bytes long. What makes it unfit is
  // the cut: byte 13157 is now in the middle of the drummer's message.
  long_cut.insert(long_cut.end() - 10, 200, 0x11);  // the drummer runs past a dump's end
  Bytes noted = full_dump();
  // The same place as in the receive test, here found in the file before anything is sent.
  noted[11000] = 0x90;
  const Case cases[] = {
      {"text", {'n', 'o', 't', 'e', 's', '\n'}, "byte 0 is 6E where a message begins with F0"},
      {"a dump cut short", slice(full_dump(), 0, 5000), "it ends inside a message, before its F7"},
      {"a note inside", noted,
       "byte 11000 is 90 inside a message, where only data bytes below 80 and the end F7 belong"},
      {"longer than a dump", long_cut,
       "it is longer than a whole dump, and its first 13158 bytes end inside a message"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestPc pc;
    test_support::write_file(pc.path("f.syx"), c.file);
    EXPECT_EQ(run(pc, {"/t", "f.syx"}), 1);
    EXPECT_EQ(pc.err(), "f.syx is not whole system-exclusive messages (" + c.reason +
                            "), as a file of kezdump's is; nothing was sent\n");
    // The whole file has to be checked before the first byte goes out: in three of the cases the
    // fault comes only after thousands of good bytes.
    EXPECT_TRUE(pc.peer().received_bytes().empty());
    EXPECT_EQ(pc.out(), "");
  }
}

TEST(KezdumpTransmit, AFifoIsRefusedWithoutWaitingForAWriter) {
  TestPc pc;
  // Opening a FIFO for reading normally blocks until something opens it for writing. Nothing does
  // here, so a plain open would hang the test.
  ASSERT_EQ(mkfifo(pc.path("x.all").c_str(), 0644), 0);
  EXPECT_EQ(run(pc, {"/t", "x.all"}), 1);
  EXPECT_EQ(pc.err(), "x.all is a FIFO, not a file\n");
  EXPECT_TRUE(pc.peer().received_bytes().empty());
}

TEST(KezdumpTransmit, AFileThatCannotBeOpenedIsAFailure) {
  TestPc pc;
  EXPECT_EQ(run(pc, {"/t", "missing.all"}), 1);
  EXPECT_EQ(pc.err(), "Cannot read file missing.all: No such file or directory\n");
  EXPECT_TRUE(pc.peer().received_bytes().empty());
}

TEST(KezdumpTransmit, DoesNotHangWhenTheTickCountReturnsToZeroAtMidnight) {
  TestPc pc;
  // A day has 86,400,000,000 microseconds, so the machine starts 300 ms before midnight. The 3000
  // bytes need nearly a second on the wire, so the count goes back to 0 during the transfer, and a
  // wait for a larger count than the last would not end.
  pc.machine().midnight_offset = 86'400'000'000ULL - 300 * ms;
  const Bytes bytes = message(3000);
  test_support::write_file(pc.path("f.syx"), bytes);
  ASSERT_EQ(run(pc, {"/t", "f.syx"}), 0);
  EXPECT_EQ(pc.peer().received_bytes(), bytes);
}

// --- command line

constexpr const char* usage_text =
    "\nusage: kezdump [/vmcd] [/t] [/h] [/i<IRQ#>] [/a<MPU Address>] file\n"
    "\n(enter 'kezdump /h' for additional help)\n";

TEST(KezdumpCommandLine, UsageForAMissingOrBadFileName) {
  // Besides a missing name, with or without options, these are names that start with an
  // underscore, a dot or a backslash.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{}, {"/v"}, {"_x.all"}, {".all"}, {"\\x.all"}, {"/t"}}) {
    TestPc pc;
    EXPECT_EQ(run(pc, args), 1);
    EXPECT_EQ(pc.err(), usage_text);
    EXPECT_EQ(pc.out(), "");
    EXPECT_FALSE(pc.card().uart_mode()) << "the card is not opened";
  }
}

TEST(KezdumpCommandLine, UnknownOptionsAndMissingArgumentsReportThenShowUsage) {
  // An unknown letter, a colon, the two options that need a value and have none, and a capital V:
  // the letters are case-sensitive.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"/x", "f.all"}, {"/:", "f.all"}, {"/i"}, {"/a"}, {"/V", "f.all"}}) {
    TestPc pc;
    EXPECT_EQ(run(pc, args), 1);
    EXPECT_EQ(pc.err(), std::string("get command line option: Invalid argument\n") + usage_text);
  }
}

TEST(KezdumpCommandLine, HelpIsTheTwentyThreeLines) {
  TestPc pc;
  EXPECT_EQ(run(pc, {"/h", "whatever"}), 0);
  std::string out = pc.out();
  EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 23);
  EXPECT_EQ(out.substr(0, out.find('\n')), "   Usage:  kezdump [/vmcd] [/t] [/h] [/i<IRQ#>] [/a<MPU Address>] file");
  EXPECT_NE(out.find("\n               'reggae2.mld'\n"), std::string::npos);
  EXPECT_NE(out.find("(i)nterrupt 3 at port (a)ddress 0x338 (338 Hexadecimal.)\n"), std::string::npos);
  // The search starts before the final newline, so it finds the end of the line before the last
  // one.
  EXPECT_EQ(out.substr(out.rfind('\n', out.size() - 2) + 1),
            "           kezdump /h           display this (h)elp screen\n");
}

TEST(KezdumpCommandLine, TheSwitchCharacterComesFromDos) {
  TestPc pc;
  // With the switch character changed, -h must be read as an option and not as a file name.
  platform::set_switch_char('-');
  EXPECT_EQ(run(pc, {"-h"}), 0);
  EXPECT_NE(pc.out().find("Usage:"), std::string::npos);
}

TEST(KezdumpCommandLine, NoCardGivesTheOpenError) {
  // The PC is built without a card. The expected message has no line end, just a trailing space.
  TestPc pc(false);
  EXPECT_EQ(run(pc, {"out.all"}), 1);
  EXPECT_EQ(pc.err(), "MIDI Open Error ");
  EXPECT_EQ(pc.out(), "");
}

struct Jumpered {
  // Where the card really sits, port first and then line; the options say where the program looks
  // for it.
  platform::Mpu401Jumpers jumpers;
  std::vector<std::string> options;
  int status;
};

class KezdumpPortAndLine : public ::testing::TestWithParam<Jumpered> {};

TEST_P(KezdumpPortAndLine, OptionsFindTheCard) {
  const Jumpered& c = GetParam();
  TestPc pc(true, c.jumpers);
  // The smallest whole message. It passes the file check, so the status depends on whether the
  // card is found.
  test_support::write_file(pc.path("f.syx"), {0xF0, 0xF7});
  std::vector<std::string> args = c.options;
  args.push_back("/t");
  args.push_back("f.syx");
  EXPECT_EQ(run(pc, args), c.status);
  EXPECT_EQ(pc.err(), c.status ? "MIDI Open Error " : "");
}

INSTANTIATE_TEST_SUITE_P(Jumpers, KezdumpPortAndLine,
                         ::testing::Values(Jumpered{{0x330, 2}, {}, 0}, Jumpered{{0x338, 2}, {}, 1},
                                           Jumpered{{0x338, 2}, {"/a0x338"}, 0}, Jumpered{{0x338, 2}, {"/a338"}, 0},
                                           Jumpered{{0x338, 2}, {"/a", "338"}, 0},
                                           Jumpered{{0x330, 2}, {"/azz"}, 0},  // no number: the port stays 0x330
                                           Jumpered{{0x330, 3}, {}, 1},        // the card on another line
                                           Jumpered{{0x330, 3}, {"/i3"}, 0},
                                           Jumpered{{0x338, 5}, {"/i5", "/a0x338"}, 0}));

}  // namespace
