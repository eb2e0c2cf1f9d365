#include <array>
#include <cstring>
#include <utility>

#include "driver/mpu401_driver.h"
#include "driver/mpu_start.h"
#include "editor/key_input.h"
#include "editor/line_editor.h"
#include "platform/pc.h"
#include "tests/editor/editor_screen.h"

namespace editor_test {
namespace {

using namespace editor;

constexpr platform::Micros tick = 54'925;  // one BIOS tick, about 1/18.2 s

class PanelButtons : public EditorScreen {
 protected:
  PanelButtons() {
    mpu_driver_reset();
    mpu_start(mpu::default_port, mpu::default_irq, MidiProgram::kez);
    pc.machine().speaker = [this](unsigned hz, unsigned ms) { clicks.push_back({hz, ms}); };
    panel_buttons = 1;
  }
  ~PanelButtons() override {
    mpu_close();
    mpu_driver_reset();
  }

  // The keyboard sends `bytes` from `after` microseconds from now on.
  void keyboard_sends(platform::Micros after, std::vector<std::uint8_t> bytes) {
    pc.peer().send_at(pc.machine().now() + after, bytes);
  }
  void key_at(platform::Micros after, platform::Key k) { pc.keys().press_at(pc.machine().now() + after, k); }
  void keys_at(platform::Micros after, std::string_view text) {
    for (char c : text) key_at(after++, platform::char_key(static_cast<std::uint8_t>(c)));
  }

  std::pair<int, std::string> edit(std::string_view initial, int room, bool auto_accept) {
    buffer.fill('\0');
    initial.copy(buffer.data(), initial.size());
    const int key = edit_line(19, 11, buffer, room, 0, auto_accept);
    return {key, buffer.data()};
  }

  std::array<char, 81> buffer{};
  std::vector<std::pair<unsigned, unsigned>> clicks;
};

// A voice button's number replaces the whole text, whatever edit is running.
TEST_F(PanelButtons, AButtonBecomesTheTextAndEnter) {
  struct Case {
    std::uint8_t program;
    std::string_view initial;
    int room;
    bool auto_accept;
    std::string_view text;
  };
  const Case cases[] = {
      {0x05, "", 65, true, "05"},          {0x2C, "", 65, true, "-"},  {0x42, "", 65, true, "+"},
      {0x7F, "", 3, true, "127"},          {0x00, "", 65, true, "00"}, {0x0C, "My Voice", 25, false, "12"},
      {0x63, "bank.kez", 56, false, "99"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.program));
    clicks.clear();
    keyboard_sends(10'000, {0xCF, c.program});
    const auto [key, text] = edit(c.initial, c.room, c.auto_accept);
    EXPECT_EQ(key, 13);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(clicks, (std::vector<std::pair<unsigned, unsigned>>{{3000, 2}}));
  }
}

// The number is kept to the edit's room, as typing would be; the buffer behind
// the room may be the caller's only one of that size.
TEST_F(PanelButtons, ANumberNeverOverrunsTheRoom) {
  keyboard_sends(10'000, {0xCF, 0x7F});
  EXPECT_EQ(edit("", 2, true), std::make_pair(13, std::string("12")));
  std::array<char, 3> field{};
  keyboard_sends(10'000, {0xCF, 0x7F});
  EXPECT_EQ(edit_line(5, 21, field, 3, 0, true), 13);
  EXPECT_STREQ(field.data(), "12");
}

TEST_F(PanelButtons, OtherMidiIsDroppedAndKeysWorkAsUsual) {
  // A note on and off, a clock and another channel's program change, then typing.
  keyboard_sends(10'000, {0x90, 0x3C, 0x40, 0x80, 0x3C, 0x00, 0xF8, 0xC0, 0x05});
  keys_at(200'000, "ab\r");
  const auto [key, text] = edit("", 65, false);
  EXPECT_EQ(key, 13);
  EXPECT_EQ(text, "ab");
  EXPECT_TRUE(clicks.empty());
}

TEST_F(PanelButtons, OnlyWhatArrivesWhileWaitingCounts) {
  keyboard_sends(0, {0xCF, 0x05});
  pc.machine().pass(10'000);  // in the ring before the edit begins
  keys_at(100'000, "7\r");
  EXPECT_EQ(edit("", 65, false).second, "7");
}

TEST_F(PanelButtons, AStatusWithoutAProgramNumberLeavesTheText) {
  keyboard_sends(10'000, {0xCF});
  keys_at(30 * tick, "\r");
  const auto [key, text] = edit("bank.kez", 56, false);
  EXPECT_EQ(key, 13);
  EXPECT_EQ(text, "bank.kez");
  EXPECT_TRUE(clicks.empty());
}

// The program number is waited for about a second; one that comes later, or
// after the tick count has passed midnight, is not taken as the number.
TEST_F(PanelButtons, TheProgramNumberIsWaitedForEighteenTicks) {
  struct Case {
    platform::Micros ticks_before_midnight;  // 0: far from midnight
    platform::Micros number_after;
    std::string_view text;
  };
  const Case cases[] = {
      {0, 16 * tick, "05"},
      {0, 20 * tick, ""},
      {3 * tick, 6 * tick, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number_after / tick);
    const platform::Micros now = pc.machine().now();
    const platform::Micros day = 86'400'000'000ULL;
    pc.machine().midnight_offset =
        c.ticks_before_midnight ? day - c.ticks_before_midnight - now - 10'000 : 3'600'000'000ULL;
    keyboard_sends(10'000, {0xCF});
    keyboard_sends(10'000 + c.number_after, {0x05});
    keys_at(10'000 + c.number_after + 5 * tick, "\r");
    EXPECT_EQ(edit("", 65, true).second, c.text);
    pc.machine().pass(30 * tick);  // past every key of this case
    while (pc.machine().key_waiting()) pc.machine().take_key();
  }
}

TEST_F(PanelButtons, WithoutTheOptionTheKeyboardIsNotHeard) {
  panel_buttons = 0;
  keyboard_sends(10'000, {0xCF, 0x05});
  keys_at(100'000, "3\r");
  EXPECT_EQ(edit("", 65, true).second, "3");
}

}  // namespace
}  // namespace editor_test
