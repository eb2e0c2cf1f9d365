/*
 * Checks scripted keys on a machine with a manual clock, so no real time is waited for. One test
 * reads keys through the machine's idle loop and compares their order and times; the other gives a
 * key whose time has already passed and reads it through the DOS calls.
 */
#include "tests/support/script_keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "platform/dos.h"
#include "platform/machine.h"

namespace platform {
namespace {

struct Read {
  Key key;
  Micros at;
  friend bool operator==(const Read&, const Read&) = default;
};

TEST(ScriptKeys, KeysComeAtTheirTimesInOrderThroughTheHostKeyFilters) {
  Machine m(std::make_unique<ManualClock>());
  MachineScope scope(m);
  m.set_time_limit(1'000'000);
  int host_presses = 0;
  // The filter answers true for F12 alone, as the count is then nonzero; that key is counted here
  // and must not reach the program.
  m.add_key_filter([&](Key k) { return k == extended_key(scan::f12) && ++host_presses; });
  auto& keys = m.install(std::make_unique<ScriptKeys>(m));
  keys.press(40'000, char_key('z'));  // given out of order
  keys.press(20'000, char_key('a'));
  keys.press(20'000, char_key('b'));  // same time: after "a"
  keys.press(30'000, extended_key(scan::f12));
  Micros last = keys.type(50'000, "ok", 5'000);
  // The second of two characters comes one spacing after the first: 50'000 + 1 * 5'000.
  EXPECT_EQ(last, 55'000u);

  std::vector<Read> got;
  // Both conditions are needed: done() turns true once the last key is posted, while that key may
  // still wait to be taken.
  while (!keys.done() || m.key_waiting()) {
    while (!m.key_waiting()) m.idle();
    got.push_back({m.take_key(), m.now()});
  }
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(host_presses, 1);
  const std::vector<Key> expected{char_key('a'), char_key('b'), char_key('z'), char_key('o'), char_key('k')};
  const std::vector<Micros> times{20'000, 20'000, 40'000, 50'000, 55'000};
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].key, expected[i]) << i;
    // The machine sleeps up to the key, and not much beyond it.
    EXPECT_GE(got[i].at, times[i]) << i;
    EXPECT_LT(got[i].at, times[i] + 2'000) << i;
  }
}

TEST(ScriptKeys, AKeyForATimePassedComesAtOnce) {
  Machine m(std::make_unique<ManualClock>());
  MachineScope scope(m);
  m.set_time_limit(1'000'000);
  auto& keys = m.install(std::make_unique<ScriptKeys>(m));
  m.pass(10'000);
  keys.press(0, char_key('x'));
  EXPECT_TRUE(dos_key_waiting());
  EXPECT_EQ(dos_read_key(), 'x');
  EXPECT_EQ(keys.next_event(), never);
}

}  // namespace
}  // namespace platform
