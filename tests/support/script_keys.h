#pragma once
// Keys from a script, for tests: each key is pressed at a given machine time and
// goes through the machine's keyboard as a terminal's key would (host-key
// filters included). The machine's idle wakes for the next key, so a program
// waiting at a prompt on a manual clock gets its keys without a real wait.

#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/device.h"
#include "platform/keys.h"

namespace platform {

class Machine;

class ScriptKeys final : public Device {
 public:
  explicit ScriptKeys(Machine& m) : machine_(m) {}

  // A key pressed at machine time `at`; keys at the same time come in the order given.
  void press(Micros at, Key k);
  // Each character of `text` as a key, one every `spacing` microseconds from `at` on.
  // Gives the time of the last one.
  Micros type(Micros at, std::string_view text, Micros spacing = default_spacing);
  bool done() const { return next_ == keys_.size(); }

  void catch_up(Micros now) override;
  Micros next_event() const override;

  static constexpr Micros default_spacing = 10'000;  // a brisk typist

 private:
  struct Press {
    Micros at;
    Key key;
  };
  Machine& machine_;
  std::vector<Press> keys_;  // in time order
  std::size_t next_ = 0;
};

}  // namespace platform
