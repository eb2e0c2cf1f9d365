#pragma once
// A console backend that keeps each screen as it was shown while the program
// waited for a key, so that a test can look at a prompt that has since gone.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"

namespace editor_test {

class ScreenLog final : public platform::ConsoleBackend {
 public:
  void show(const platform::Console& screen) override {
    if (!shots.empty() && screen.version() == last_version_) return;
    shots.push_back(screen);
    last_version_ = screen.version();
  }
  // The terminal handed to a DOS command: what the command does meanwhile.
  void suspend() override {
    if (on_suspend) on_suspend();
  }
  std::vector<platform::Console> shots;
  std::function<void()> on_suspend;

 private:
  std::uint64_t last_version_ = 0;
};

// The characters of cells (column, row) on of a kept screen, as UTF-8.
inline std::string shot_text(const platform::Console& c, int column, int row, int cells) {
  std::string s;
  for (int col = column; col < column + cells; ++col) s += platform::cp437_to_utf8(c.cell(col, row).ch);
  return s;
}

}  // namespace editor_test
