/*
 * Checks the chord language from raw text to converted items: the character scan that marks a bad
 * item, the scanf-like patterns that convert items and the header, and the reading pass that keeps
 * lines and words the error messages. The check and the conversion are separate readers and
 * disagree on some items, so each has its own table of cases. Tests of the reading pass run it
 * through read_text, which fills the shared `chord::chord_lines`; what a test wants from there
 * must be looked at before its next reading.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "chord/chord_check.h"
#include "chord/chord_convert.h"
#include "chord/chord_file.h"
#include "chord/pattern_scan.h"
#include "tests/chord/chord_test_util.h"

namespace {

using chord::ChordItem;
using chord_test::convert;
using chord_test::read_text;
using chord_test::Reading;

// --- the item check: a character scan

struct ItemCheck {
  const char* text;
  // Counted from 0 in characters, not in items: in "4-FM  2-Hdim" the second item starts at 6.
  int bad;  // position of the marked item, -1 for a good line
  // Gtest finds this by the argument's type and shows the line's text for a case.
  friend void PrintTo(const ItemCheck& c, std::ostream* os) { *os << '"' << c.text << '"'; }
};

class ItemCheckCase : public ::testing::TestWithParam<ItemCheck> {};

TEST_P(ItemCheckCase, MarksTheFirstBadItem) {
  // An empty result stands for a good line; it is mapped to -1 because 0 is a real position, that
  // of a bad first item.
  auto bad = chord::check_chord_items(GetParam().text);
  EXPECT_EQ(bad ? static_cast<int>(*bad) : -1, GetParam().bad) << '"' << GetParam().text << '"';
}

// Beats are limited by digits, so 99 and 04 pass and 100 does not, while a style change is limited
// by value: S007 passes and S100 does not. A fill ends at its name, so the x of "4-Rf1x" is taken
// as a new item at 5, and "4-Rf14-FM" passes as two items without a space. A tab is no separator:
// it becomes part of the chord before it, which is then the one marked.
INSTANTIATE_TEST_SUITE_P(
    Items, ItemCheckCase,
    ::testing::Values(ItemCheck{"", -1}, ItemCheck{"    ", -1},
                      ItemCheck{" 4-FM  2-A#dim 2-Adim 8-G7 8-C7 2-FM 2-Fdim 4-C7 4-Rf1 0-Or 8-Rending", -1},
                      ItemCheck{"4-CM 4-Cm 4-C7 4-Cm7 4-CM7 4-CmM7 4-Cm7-5 4-C7SUS4 4-Caug 4-Cdim 4-C6 4-Cm6 4-C7-5",
                                -1},
                      ItemCheck{"4-Bbm7 4-A#m7 4-Dbdim 4-Ebaug 4-Gb6 4-Ab7", -1}, ItemCheck{"4-FM  2-Hdim", 6},
                      ItemCheck{"99-FM 0-FM 04-FM", -1}, ItemCheck{"100-FM", 0}, ItemCheck{"4FM", 0},
                      ItemCheck{"-FM", 0}, ItemCheck{"4-S99 4-S007 4-S", -1}, ItemCheck{"4-S100", 0},
                      ItemCheck{"4-S9x", 0}, ItemCheck{"4-Or 4-Orbco 4-O", -1}, ItemCheck{"4-Ox", 0},
                      ItemCheck{"4-FM 4-Od", 5}, ItemCheck{"4-Orr", 0}, ItemCheck{"4-Orbcr", 0}, ItemCheck{"4-C7S", 0},
                      ItemCheck{"4-Cau", 0}, ItemCheck{"4-FM 4-C", 5}, ItemCheck{"4-Bb", 0}, ItemCheck{"4-fM", 0},
                      ItemCheck{"4-HM", 0}, ItemCheck{"4-", 0}, ItemCheck{"4-Rf1 4-Rf2 4-Rf3 4-Rending 4-Rstop", -1},
                      ItemCheck{"4-Rf1x", 5}, ItemCheck{"4-Rf12", 5}, ItemCheck{"4-R", 0}, ItemCheck{"4-Rend", 0},
                      ItemCheck{"4-FM\t4-G7", 0}, ItemCheck{"4-FM 4-G7\t", 5},
                      // Pass the check; the conversion cannot read them.
                      ItemCheck{"4-CbM 4-FbM 4-E#M 4-B#M 4-O 4-S", -1}, ItemCheck{"4-Rf14-FM", -1}));

// --- the conversion: scanf-style patterns and the name tables

struct Conversion {
  const char* kept;
  // Three numbers an item: beats, root and type. Roots count semitones from C, so A# and Bb are
  // both 10; 12 is a fill, 13 an orchestra change and 14 a style change, whose third number is the
  // style itself.
  std::vector<ChordItem> items;
  friend void PrintTo(const Conversion& c, std::ostream* os) { *os << '"' << c.kept << '"'; }
};

class ConversionCase : public ::testing::TestWithParam<Conversion> {};

TEST_P(ConversionCase, ReadsTheItemsOfTheLine) {
  EXPECT_EQ(convert(GetParam().kept), GetParam().items) << GetParam().kept;
}

// Chord types are numbered in the order the error messages list them, M = 0 to 7-5 = 12. Orchestra
// letters are bits, r 1, o 2, b 4, c 8 and d 16, so Orbco is 15. The fills f1, f2, f3, ending and
// stop are 1, 2, 4, 8 and 16. "4-Rf14-FM", which the check lets through, converts to nothing.
INSTANTIATE_TEST_SUITE_P(
    Items, ConversionCase,
    ::testing::Values(Conversion{"4-FM  2-A#dim 2-Adim 8-G7 8-C7 2-FM 2-Fdim 4-C7 4-Rf1 0-Or 8-Rending",
                                 {{4, 5, 0},
                                  {2, 10, 9},
                                  {2, 9, 9},
                                  {8, 7, 2},
                                  {8, 0, 2},
                                  {2, 5, 0},
                                  {2, 5, 9},
                                  {4, 0, 2},
                                  {4, 12, 1},
                                  {0, 13, 1},
                                  {8, 12, 8}}},
                      Conversion{"4-Bbm7 4-A#m7 4-Dbdim", {{4, 10, 3}, {4, 10, 3}, {4, 1, 9}}},
                      Conversion{"4-Ebm 4-Gb7-5 4-AbmM7 4-C#7SUS4 4-Bm7-5 4-Dm6",
                                 {{4, 3, 1}, {4, 6, 12}, {4, 8, 5}, {4, 1, 7}, {4, 11, 6}, {4, 2, 11}}},
                      Conversion{"4-Ob 4-Orbco 0-Or 4-Od", {{4, 13, 4}, {4, 13, 15}, {0, 13, 1}, {4, 13, 16}}},
                      Conversion{"4-Rf1 4-Rf2 4-Rf3 4-Rending 4-Rstop",
                                 {{4, 12, 1}, {4, 12, 2}, {4, 12, 4}, {4, 12, 8}, {4, 12, 16}}},
                      Conversion{"4-S47 4-S007 4-S0 4-S99 4-S90",
                                 {{4, 14, 47}, {4, 14, 7}, {4, 14, 0}, {4, 14, 99}, {4, 14, 90}}},
                      // An item that passes the check but does not convert drops the rest of its line.
                      Conversion{"4-FM 4-CbM 4-G7", {{4, 5, 0}}}, Conversion{"4-FbM 4-G7", {}}, Conversion{"4-E#M", {}},
                      Conversion{"4-B#M", {}}, Conversion{"4-FM 4-O", {{4, 5, 0}}}, Conversion{"4-O 4-G7", {}},
                      Conversion{"4-S 4-G7", {}}, Conversion{"4-Rf14-FM 4-G7", {}}, Conversion{"", {}},
                      Conversion{"   ", {}}));

TEST(ChordConversion, TheCursorStopsOnTheSpaceAfterTheItem) {
  std::string_view line = "4-FM   2-G7";
  std::size_t cursor = 0;
  ASSERT_TRUE(chord::next_chord_item(line, cursor));
  // The call leaves the blanks for the next one to skip, so a caller passes the same cursor on
  // without touching it.
  EXPECT_EQ(cursor, 4u);
  ASSERT_TRUE(chord::next_chord_item(line, cursor));
  EXPECT_EQ(cursor, line.size());
  // At the end of the line the call gives no item, which is what ends a loop over it.
  EXPECT_FALSE(chord::next_chord_item(line, cursor));
}

struct Header {
  const char* text;
  // In the order style, tempo, orchestra bits, beats.
  chord::ChordHeader values;
};

// A value the text does not reach keeps its default: style 0, tempo 100, no orchestra, 4 beats.
// "beats :" without a number also leaves 4. The letters may stand in any order: rocbd is 1 + 2 + 8
// + 4 + 16 = 31.
TEST(ChordConversion, HeaderValues) {
  for (Header h : {Header{" style : 49  tempo : 160  orch : rbc", {49, 160, 13, 4}},
                   Header{"style:49 tempo:160 orch:rbc", {49, 160, 13, 4}},
                   Header{"style : 1 tempo : 2 orch : rbc beats : 3", {1, 2, 13, 3}},
                   Header{"style : 1 tempo : 2 orch : rbc  beats :", {1, 2, 13, 4}},
                   Header{"style : 1 tempo : 2 orch : rbc  beats : x", {1, 2, 13, 4}},
                   Header{"style : 1 tempo : 2 orch : d", {1, 2, 16, 4}},
                   Header{"style : 1 tempo : 2 orch : rocbd", {1, 2, 31, 4}}, Header{"style : 1", {1, 100, 0, 4}},
                   Header{"", {0, 100, 0, 4}}}) {
    chord::ChordHeader got = chord::read_chord_header(h.text);
    EXPECT_EQ(got.style, h.values.style) << h.text;
    EXPECT_EQ(got.tempo, h.values.tempo) << h.text;
    EXPECT_EQ(got.orchestra, h.values.orchestra) << h.text;
    EXPECT_EQ(got.beats, h.values.beats) << h.text;
  }
}

TEST(PatternScan, FollowsScanfRulesAndHoldsHugeNumbersAtTheLimit) {
  int a = -7, b = -7;
  std::string s;
  // The fields write into the locals they are made from, in the order of the pattern's
  // conversions, so one array serves several patterns and `a`, `s` and `b` carry over from call to
  // call.
  const std::array<chord::ScanField, 3> f{chord::field(a), chord::field(s), chord::field(b)};
  // A blank in the pattern matches any run of white space, even none: "x :" reads "x:". The result
  // is the number of fields stored.
  EXPECT_EQ(chord::scan_pattern("x: 12 word 34", "x : %d %s %d", f), 3);
  EXPECT_EQ(a, 12);
  EXPECT_EQ(s, "word");
  EXPECT_EQ(b, 34);
  // A literal that does not match stops the reading; what was stored stays.
  EXPECT_EQ(chord::scan_pattern("x:5 y", "x:%d-%s", f), 1);
  // The second conversion is %s because the second field is a string; the negative limit therefore
  // needs the call of its own below.
  EXPECT_EQ(chord::scan_pattern("99999999999999999999 -99999999999999999999", "%d %s", f), 2);
  EXPECT_EQ(a, INT_MAX);
  EXPECT_EQ(chord::scan_pattern("-99999999999999999999", "%d", f), 1);
  EXPECT_EQ(a, INT_MIN);
  // A set does not skip white space and may hold it; a closing bracket first is a member.
  const std::array<chord::ScanField, 2> g{chord::field(s), chord::field(b)};
  // The set takes the leading blank and the "]" and stops at the digit, which is left for %d.
  EXPECT_EQ(chord::scan_pattern(" ab]c9", "%[^0-9]%d", g), 2);
  EXPECT_EQ(s, " ab]c");
  EXPECT_EQ(b, 9);
  EXPECT_EQ(chord::scan_pattern("]]x", "%[]]", g), 1);
  EXPECT_EQ(s, "]]");
  // A set must match at least one character; an empty match counts as a failure and nothing is
  // stored.
  EXPECT_EQ(chord::scan_pattern("9", "%[^0-9]", g), 0);
}

// --- the reading pass and the line check

TEST(ChordFile, KeepsTheNonCommentLinesTrimmedAndUncommented) {
  Reading r =
      read_text("; a comment\r\n   ; another\n style : 49 tempo : 160 orch : rbc ; song 1\n\n  4-FM 4-G7 ;end\n");
  // The texts below are only worth looking at after a good reading, so a failure stops the test
  // here.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  ASSERT_EQ(chord::chord_lines.count, 3u);
  // The leading blank is gone, but the one before the ";" stays: the comment is cut off and the
  // end is not trimmed again.
  EXPECT_EQ(chord::chord_lines.text[0], "style : 49 tempo : 160 orch : rbc ");
  // A blank line is kept as an empty one, because it counts in the line numbers of the messages.
  EXPECT_EQ(chord::chord_lines.text[1], "");
  EXPECT_EQ(chord::chord_lines.text[2], "4-FM 4-G7 ");
}

struct BadFile {
  const char* name;
  std::string text;
  // The whole error output, compared exactly. "Error in line" and "Invalid line" count kept lines,
  // without comments; the bracketed part counts the file's own lines.
  std::string message;
  friend void PrintTo(const BadFile& b, std::ostream* os) { *os << b.name; }
};

class BadChordFile : public ::testing::TestWithParam<BadFile> {};

// Status 1 may be a returned result or an exit status; read_text gives both in the same field.
TEST_P(BadChordFile, EndsWithItsMessageAndStatus1) {
  Reading r = read_text(GetParam().text);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, GetParam().message);
}

// The example's header line has a leading blank, so these files also pass through the trimming.
const std::string header = std::string(chord_test::example_header) + "\n";

// The second lines: the file's own line, and why.
std::string header_form(int file_line) {
  return "(line " + std::to_string(file_line) +
         " of song.chd: the first line that is not a comment must be the header \"style : n tempo : n orch : x\")\n";
}
// The limit of 15 measures comes from the record: an event's time byte has four bits for the
// measure advance.
std::string too_far(int file_line, const char* item) {
  return "(line " + std::to_string(file_line) + " of song.chd: the beat count of \"" + item +
         "\" is out of range here: the next item must begin within 15 measures)\n";
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadChordFile,
    ::testing::Values(
        BadFile{"BlankLineBeforeTheHeader", "\n" + header, "Invalid line 1:\n\n" + header_form(1)},
        BadFile{"KeywordsAreCaseSensitive", "Style : 49 tempo : 160 orch : rbc\n",
                "Invalid line 1:\nStyle : 49 tempo : 160 orch : rbc\n" + header_form(1)},
        BadFile{"HeaderWithoutLetters", "; x\nstyle : 49 tempo : 160 orch : ; rbc\r\n",
                "Invalid line 1:\nstyle : 49 tempo : 160 orch : ; rbc\n" + header_form(2)},
        BadFile{
            "HeaderLetterOutsideTheTable", "style : 49 tempo : 160 orch : rbx\n",
            "Invalid line 1:\nstyle : 49 tempo : 160 orch : rbx\n(line 1 of song.chd: the orchestra letters \"rbx\" "
            "are not r, o, b, c and d, each at most once)\n"},
        BadFile{
            "HeaderLetterTwice", "style : 49 tempo : 160 orch : rbr\n",
            "Invalid line 1:\nstyle : 49 tempo : 160 orch : rbr\n(line 1 of song.chd: the orchestra letters \"rbr\" "
            "are not r, o, b, c and d, each at most once)\n"},
        BadFile{"NineBeats", "style : 49 tempo : 160 orch : r beats : 9\n",
                "Invalid line 1:\nstyle : 49 tempo : 160 orch : r beats : 9\n"
                "(line 1 of song.chd: beats 9 is out of range: a measure has 1 to 8 beats)\n"},
        BadFile{"NoBeats", "style : 49 tempo : 160 orch : r beats : 0\n",
                "Invalid line 1:\nstyle : 49 tempo : 160 orch : r beats : 0\n"
                "(line 1 of song.chd: beats 0 is out of range: a measure has 1 to 8 beats)\n"},
        BadFile{"StyleOutOfTheKeyboardsRange", "; x\nstyle : 300 tempo : 160 orch : r\n",
                "Invalid line 1:\nstyle : 300 tempo : 160 orch : r\n"
                "(line 2 of song.chd: style 300 is out of range: a style number is 0 to 99)\n"},
        BadFile{"NoLineButComments", "; only\n  ; comments\n",
                "Invalid line 1:\n\n(song.chd: no line but comments; the first line that is not a comment must be the "
                "header \"style : n tempo : n orch : x\")\n"},
        BadFile{"EmptyFile", "",
                "Invalid line 1:\n\n(song.chd: empty; the first line that is not a comment must be the header "
                "\"style : n tempo : n orch : x\")\n"},
        BadFile{"CommentsAreNotCounted", "; 1\n; 2\n; 3\n" + header + " 4-FM  2-Hdim ; x\n4-Hx\n",
                "Error in line 2:\n 4-FM   ==>2-Hdim ; x\n(line 5 of song.chd: unknown chord or event \"Hdim\": a "
                "chord's root is A to G, and R, O and S begin a fill, an orchestra change and a style change)\n"},
        BadFile{"BlankLinesAreCounted", header + "\n   \n4-FM 4-Rf1x\n",
                "Error in line 4:\n4-FM 4-Rf1 ==>x\n(line 4 of song.chd: \"x\" is no item: an item is a count of "
                "beats, \"-\" and a chord or event, as 4-FM)\n"},
        BadFile{"TabBetweenItems", header + "4-FM\t4-G7\n",
                "Error in line 2:\n ==>4-FM\t4-G7\n(line 2 of song.chd: unknown chord type \"FM\t4-G7\"; the types "
                "are M, m, 7, m7, M7, mM7, m7-5, 7SUS4, aug, dim, 6, m6 and 7-5)\n"},
        BadFile{
            "OrchestraItemLetterTwice", header + "4-FM 0-Obb\n",
            "Error in line 2:\n4-FM  ==>0-Obb\n(line 2 of song.chd: unknown orchestra change \"Obb\": its letters are "
            "r, b, c and o, each at most once)\n"},
        BadFile{"UnknownFill", header + "4-Rf9\n",
                "Error in line 2:\n ==>4-Rf9\n(line 2 of song.chd: unknown fill \"Rf9\"; "
                "the fills are R and f1, f2, f3, ending and stop)\n"},
        BadFile{"StyleChangeOver99", header + "4-S100\n",
                "Error in line 2:\n ==>4-S100\n(line 2 of song.chd: unknown style "
                "change \"S100\": S and a style number from 0 to 99)\n"},
        BadFile{"ThreeDigitBeats", header + "100-FM\n",
                "Error in line 2:\n ==>100-FM\n(line 2 of song.chd: the beat count "
                "of \"100-FM\" is out of range: 0 to 99)\n"},
        BadFile{"UnknownChordType", "; 1\n" + header + "\n; 4\n; 5\n; 6\n7-Bx7\n",
                "Error in line 3:\n ==>7-Bx7\n(line 7 of "
                "song.chd: unknown chord type \"Bx7\"; the types are M, m, 7, m7, M7, mM7, m7-5, 7SUS4, aug, dim, 6, "
                "m6 and 7-5)\n"},
        // The record's limits, counted as the items will convert.
        BadFile{"MeasureAdvanceOver15", header + "4-FM 63-G7 1-C7\n64-FM\n",
                "Error in line 3:\n ==>64-FM\n" + too_far(3, "64-FM")},
        BadFile{"MeasureAdvanceFromTheBeatInside", header + "  1-FM 63-G7\n",
                "Error in line 2:\n  1-FM  ==>63-G7\n" + too_far(2, "63-G7")},
        BadFile{"MeasureAdvanceIn3Of4", "style : 1 tempo : 1 orch : r beats : 3\n47-FM 48-FM\n",
                "Error in line 2:\n47-FM  ==>48-FM\n" + too_far(2, "48-FM")},
        BadFile{"LineOf131Characters", header + std::string(131, ' ') + "\n",
                "Line 2 is longer than 130 characters\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ChordFile, ACommentMayBeAnyLengthAndCtrlZEndsTheText) {
  // A long comment is dropped whole; nothing after a DOS end-of-file mark counts.
  Reading r = read_text(header + ";" + std::string(5000, 'x') + "\n 4-FM\n\x1a" + "garbage\n");
  EXPECT_EQ(r.status, 0) << r.err;
  // The header and the chord line. Had the text after the mark been read, it would have been a
  // third line and a bad one.
  EXPECT_EQ(chord::chord_lines.count, 2u);
  EXPECT_EQ(chord::chord_lines.text[1], "4-FM");
}

// 26 items of five characters fill the 130 exactly. The carriage return of "\r\n" does not count
// towards them, and a last line without a line end is kept like the others.
TEST(ChordFile, ALineOf130CharactersIsReadWhole) {
  std::string items;
  while (items.size() + 5 <= 130) items += "0-Or ";
  items += std::string(130 - items.size(), ' ');
  ASSERT_EQ(items.size(), 130u);
  for (const char* end : {"\n", "\r\n", ""}) {
    Reading r = read_text(header + items + end);
    EXPECT_EQ(r.status, 0) << r.err;
    // The trailing blank is part of the 130 and must still be there.
    EXPECT_EQ(chord::chord_lines.text[1], items);
  }
}

TEST(ChordFile, NinetyNineLinesAreKeptAndTheHundredthIsRefused) {
  std::string text = header;
  // Each turn adds one kept line, either a chord or the blank line after a comment, so 98 turns
  // and the header make 99. The 49 chords stay under the limit of 96 items, so that only the line
  // limit is tested.
  for (int i = 0; i < 98; ++i) text += i % 2 ? "4-FM\n" : "; between\n\n";
  Reading ok = read_text(text);
  EXPECT_EQ(ok.status, 0) << ok.err;
  // Looked at before the second reading, which writes to the same shared lines.
  EXPECT_EQ(chord::chord_lines.count, 99u);
  Reading over = read_text(text + "; a comment is no line\n4-G7\n");
  EXPECT_EQ(over.status, 1);
  EXPECT_EQ(over.err, "Too many lines: at most 99 besides comments\n");
}

TEST(ChordFile, TheNinetySeventhItemIsMarkedAndDroppedItemsDoNotCount) {
  std::string line23;
  // 115 characters, within the length limit; the items have no beats, so the measure limit cannot
  // be what refuses the file.
  for (int i = 0; i < 23; ++i) line23 += "0-Or ";
  // "4-CbM" drops itself and the rest of its line: one item on line 2.
  std::string text = header + "4-FM 4-CbM 4-G7 4-G7\n";
  for (int i = 0; i < 4; ++i) text += line23 + "\n";
  EXPECT_EQ(read_text(text + "1-FM 2-FM 3-FM\n").status, 0);
  Reading r = read_text(text + "1-FM 2-FM 3-FM 4-FM\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "Error in line 7:\n1-FM 2-FM 3-FM  ==>4-FM\n(line 7 of song.chd: the item \"4-FM\" is one too many: a chord "
      "bank holds 96 items)\n");
}

TEST(ChordFile, AFileThatCannotBeOpenedOrReadGivesNonZeroWithoutAWord) {
  test_support::TestPc pc(false);
  EXPECT_NE(chord::read_chord_file("missing.chd", chord::chord_lines), 0);
  // A folder can be opened for reading on some hosts and fails only when it is read, so this takes
  // another path than the missing file above.
  ASSERT_EQ(::mkdir(pc.path("folder.chd").c_str(), 0700), 0);
  EXPECT_NE(chord::read_chord_file("folder.chd", chord::chord_lines), 0);
  // The function itself prints nothing in either case; only its result tells the caller.
  EXPECT_EQ(pc.err(), "");
}

TEST(ChordFile, BinaryJunkIsRefusedWithoutACrash) {
  // Fixed seeds and unsigned arithmetic, which wraps by definition, give the same junk on each
  // run, so a failing seed can be run again.
  for (unsigned seed = 1; seed <= 20; ++seed) {
    std::string junk;
    unsigned x = seed;
    for (int i = 0; i < 3000; ++i) {
      x = x * 1103515245u + 12345u;
      char c = static_cast<char>(x >> 16);
      // Now and then a line end, so that some lines are short enough to be checked.
      junk += (x >> 8) % 23 == 0 ? '\n' : c;
    }
    Reading r = read_text(junk);
    EXPECT_EQ(r.status, 1) << seed;
    // A refusal here must come with a message, unlike that of a file that cannot be opened.
    EXPECT_FALSE(r.err.empty()) << seed;
  }
}

}  // namespace
