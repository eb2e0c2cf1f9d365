// The host keys that press the instrument's buttons, as the machine's keyboard
// sees them.

#include "instrument/panel_keys.h"

#include <gtest/gtest.h>

#include "platform/clock.h"
#include "platform/keys.h"
#include "platform/machine.h"
#include "test_util.h"

namespace {

using namespace instrument;
using namespace instrument_test;
using platform::char_key;
using platform::extended_key;
using platform::Key;

const Key f11 = extended_key(platform::scan::f11);
const Key f12 = extended_key(platform::scan::f12);
const Key enter = char_key(platform::ascii::enter);
const Key esc = char_key(platform::ascii::esc);

struct Panel {
  Panel() : machine(std::make_unique<platform::ManualClock>()) { machine.add_key_filter(panel_key_filter(inst)); }
  // The keys that reached the program.
  std::vector<Key> press(std::initializer_list<Key> keys) {
    // All keys are posted before the first is read. The filter takes its keys as they are posted,
    // so what waits afterwards is what it let through, in order.
    for (Key k : keys) machine.post_key(k);
    std::vector<Key> passed;
    while (machine.key_waiting()) passed.push_back(machine.take_key());
    return passed;
  }
  // The filter presses the buttons of this instrument, so it is declared before the machine that
  // holds the filter: it is built first and destroyed last.
  VirtualInstrument inst;
  platform::Machine machine;
};

// 0xCF is the MIDI program change on channel 16, followed by one data byte of 0 to 127. An entry
// sends it at Enter, at the third digit, or at a minus or plus typed before any digit. So 1, 2, 7
// gives 127 without Enter, while 2, 0, 0 sends nothing because 200 does not fit.
TEST(PanelKeys, VoiceButtonEntries) {
  struct Case {
    const char* what;
    std::vector<Key> keys;
    Bytes sent;
  };
  auto digit = [](char c) { return char_key(static_cast<std::uint8_t>(c)); };
  // clang-format off
  const Case cases[] = {
      {"one digit and Enter", {f11, digit('5'), enter}, {0xCF, 5}},
      {"the third digit ends it", {f11, digit('1'), digit('2'), digit('7')}, {0xCF, 127}},
      {"leading zeros", {f11, digit('0'), digit('0'), digit('7')}, {0xCF, 7}},
      {"minus at once", {f11, char_key('-')}, {0xCF, 44}},
      {"plus at once", {f11, char_key('+')}, {0xCF, 66}},
      {"minus after a digit is dropped", {f11, digit('4'), char_key('-'), enter}, {0xCF, 4}},
      {"Esc cancels", {f11, digit('1'), esc}, {}},
      {"Enter alone sends nothing", {f11, enter}, {}},
      {"above 127 sends nothing", {f11, digit('2'), digit('0'), digit('0')}, {}},
      {"F11 again starts over", {f11, digit('9'), f11, digit('3'), enter}, {0xCF, 3}},
      {"other keys inside an entry are dropped", {f11, char_key('x'), extended_key(platform::scan::up), digit('8'), enter}, {0xCF, 8}},
      {"two entries", {f11, char_key('+'), f11, digit('1'), enter}, {0xCF, 66, 0xCF, 1}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own panel, so an open entry or unsent bytes cannot carry over into the
    // next.
    Panel p;
    for (Key k : c.keys) p.machine.post_key(k);
    EXPECT_FALSE(p.machine.key_waiting()) << "the program saw a key of the entry";
    EXPECT_EQ(bytes_of(drain(p.inst, 0)), c.sent);
  }
}

TEST(PanelKeys, KeysOutsideAnEntryReachTheProgram) {
  Panel p;
  const Key up = extended_key(platform::scan::up);
  // Inside an entry each of these keys would be taken; with no F11 before them they pass unchanged
  // and in order.
  EXPECT_EQ(p.press({char_key('1'), char_key('-'), enter, up, esc}),
            (std::vector<Key>{char_key('1'), char_key('-'), enter, up, esc}));
  // After an entry has ended, keys pass again.
  EXPECT_EQ(p.press({f11, char_key('5'), enter, char_key('5'), enter}), (std::vector<Key>{char_key('5'), enter}));
  EXPECT_EQ(p.press({f11, esc, char_key('2')}), std::vector<Key>{char_key('2')});
}

TEST(PanelKeys, CtrlCEndsAnEntryAndReachesTheProgram) {
  Panel p;
  const Key ctrl_c = char_key(platform::ascii::ctrl_c);
  // Like Esc, Ctrl-C ends the entry without a button press, but Esc is swallowed and Ctrl-C is
  // passed on. The 1 typed before it is lost; the 2 after it passes.
  EXPECT_EQ(p.press({f11, char_key('1'), ctrl_c, char_key('2')}), (std::vector<Key>{ctrl_c, char_key('2')}));
  EXPECT_TRUE(drain(p.inst, 0).empty()) << "the entry pressed no button";
}

TEST(PanelKeys, F12PressesTheDumpButton) {
  Panel p;
  EXPECT_TRUE(p.press({f12}).empty());
  // This has to be asked before the drain below, which takes the whole dump out of the instrument.
  EXPECT_TRUE(p.inst.dump_in_progress());
  EXPECT_EQ(drain(p.inst, 0).size(), dump_bytes);
}

// F10's piano is seen, and ended, through the switch the host shares with the
// filter: keys go to the program again once it is off.
TEST(PanelKeys, ThePianoIsSeenAndEndedThroughItsSwitch) {
  // Panel does not serve here, as it makes its filter without a switch to share.
  VirtualInstrument inst;
  platform::Machine machine(std::make_unique<platform::ManualClock>());
  auto piano = std::make_shared<PianoSwitch>();
  machine.add_key_filter(panel_key_filter(inst, piano));
  machine.post_key(extended_key(platform::scan::f10));
  EXPECT_TRUE(piano->on);
  machine.post_key(char_key('n'));
  EXPECT_FALSE(machine.key_waiting()) << "the piano took the key";
  piano->on = false;  // a question wants the keys
  machine.post_key(char_key('n'));
  // An ASSERT, because the next line takes a key and needs one to be waiting.
  ASSERT_TRUE(machine.key_waiting());
  EXPECT_EQ(machine.take_key(), char_key('n'));
}

}  // namespace
