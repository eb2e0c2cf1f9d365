// kezacc against the virtual instrument, and a later kezdump of the chords.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "chord/chord_bank.h"
#include "chord/kezacc_main.h"
#include "dump/kezdump_main.h"
#include "instrument/virtual_instrument.h"
#include "platform/mpu401_card.h"
#include "tests/chord/chord_test_util.h"
#include "tests/support/call_at.h"
#include "tests/support/test_pc.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr platform::Micros ms = 1000;

TEST(KezaccWithTheInstrument, TheSentBankIsWhatTheKeyboardHoldsAndWhatADumpGivesBack) {
  instrument::VirtualInstrument inst;
  test_support::TestPc pc(false);
  pc.machine().install(std::make_unique<platform::Mpu401Card>(pc.machine(), platform::Mpu401Jumpers{}, &inst));
  const instrument::Section& chords = instrument::chord_section;
  // Banks lie one message length apart, so bank 3 starts two lengths past the section's offset.
  const std::size_t bank3 = chords.offset + 2 * chords.message_bytes;
  const Bytes before(inst.memory().begin(), inst.memory().end());

  chord_test::write_text(pc.path("waltz.chd"), "style : 12 tempo : 96 orch : rc beats : 3\n3-CM 3-G7 6-CM 0-Rending\n");
  ASSERT_EQ(pc.run(kezacc_main, {"/b3", "waltz"}), 0) << pc.err();
  // A copy of the third message as the run left it; both the keyboard's memory and the dumped file
  // are held against it.
  const Bytes sent(chord::chord_message[2].begin(), chord::chord_message[2].end());

  const Bytes held(inst.memory().begin() + bank3, inst.memory().begin() + bank3 + chords.message_bytes);
  EXPECT_EQ(held, sent);
  // Putting the earlier bytes back over bank 3 makes the two images equal only if no byte outside
  // that bank changed.
  Bytes others(inst.memory().begin(), inst.memory().end());
  std::copy(before.begin() + bank3, before.begin() + bank3 + chords.message_bytes, others.begin() + bank3);
  EXPECT_EQ(others, before) << "nothing else in the keyboard changed";

  // The press is set up before kezdump starts, since run gives back its status only when the
  // program is over; it falls due 200000 microseconds from now.
  pc.machine().install(
      std::make_unique<test_support::CallAt>(pc.machine().now() + 200 * ms, [&inst] { inst.press_dump_button(); }));
  ASSERT_EQ(pc.run(kezdump_main, {"/c", "chords.syx"}), 0) << pc.err();
  Bytes file = test_support::read_file(pc.path("chords.syx"));
  // The file holds five bank messages end to end, so bank 3 lies between two and three message
  // lengths.
  ASSERT_EQ(file.size(), 5 * chords.message_bytes);
  EXPECT_EQ(Bytes(file.begin() + 2 * chords.message_bytes, file.begin() + 3 * chords.message_bytes), sent);
}

}  // namespace
