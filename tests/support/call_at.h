#pragma once
// Does something once at a given machine time: presses a button, sends a
// signal. A device, so that the machine wakes for it.

#include <functional>
#include <utility>

#include "platform/device.h"

namespace test_support {

class CallAt final : public platform::Device {
 public:
  CallAt(platform::Micros at, std::function<void()> action) : at_(at), action_(std::move(action)) {}
  void catch_up(platform::Micros now) override {
    if (!done_ && now >= at_) {
      done_ = true;
      action_();
    }
  }
  platform::Micros next_event() const override { return done_ ? platform::never : at_; }

 private:
  platform::Micros at_;
  std::function<void()> action_;
  bool done_ = false;
};

}  // namespace test_support
