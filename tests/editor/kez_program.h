#pragma once
// kez run in-process: a test PC with a text screen whose every shown state is
// kept, keys typed ahead or pressed at machine times, and the voices that went
// out on the cable.

#include <string>
#include <string_view>
#include <vector>

#include "editor/kez_main.h"
#include "platform/console.h"
#include "tests/editor/bank_images.h"
#include "tests/editor/editor_screen.h"
#include "tests/editor/screen_log.h"

namespace editor_test {

// One bank sent: its voice message and the program that selected it.
struct Send {
  Bytes message;
  int program;
  int data(int k) const { return message[4 + 2 * k] << 4 | message[5 + 2 * k]; }
};

class KezProgram : public EditorScreen {
 protected:
  KezProgram() { screen.set_backend(&log); }
  ~KezProgram() override { screen.set_backend(nullptr); }

  int run(std::vector<std::string> args) { return pc.run(kez_main, std::move(args)); }
  void keys_at(platform::Micros t, std::string_view text) {
    for (char c : text) pc.keys().press_at(t++, platform::char_key(static_cast<std::uint8_t>(c)));
  }
  void write_bank(const std::string& name, const Bytes& image) { test_support::write_file(pc.path(name), image); }

  // The traffic cut into its sends; a byte out of place fails the test.
  std::vector<Send> sends() {
    const Bytes b = pc.peer().received_bytes();
    std::vector<Send> out;
    for (std::size_t i = 0; i < b.size(); i += 74) {
      EXPECT_LE(i + 74, b.size()) << "a send cut short";
      if (i + 74 > b.size()) break;
      EXPECT_EQ(b[i], 0xF0);
      EXPECT_EQ(b[i + 72], 0xC0);
      out.push_back({Bytes(b.begin() + static_cast<long>(i), b.begin() + static_cast<long>(i) + 72), b[i + 73]});
    }
    return out;
  }
  std::vector<int> programs() {
    std::vector<int> p;
    for (const Send& s : sends()) p.push_back(s.program);
    return p;
  }

  // The screen while the program waited for its last key.
  const platform::Console& last_shot() const { return log.shots.back(); }
  std::string last_shown(int column, int row, int cells) const { return shot_text(last_shot(), column, row, cells); }
  bool ever_shown(int column, int row, std::string_view text) const {
    for (const platform::Console& c : log.shots)
      if (shot_text(c, column, row, static_cast<int>(text.size())) == text) return true;
    return false;
  }

  ScreenLog log;
};

}  // namespace editor_test
