#include "tests/support/script_keys.h"

#include <algorithm>

#include "platform/machine.h"

namespace platform {

void ScriptKeys::press(Micros at, Key k) {
  // Kept in time order; a key for a time already passed comes at the next step.
  auto later = std::upper_bound(keys_.begin() + static_cast<std::ptrdiff_t>(next_), keys_.end(), at,
                                [](Micros t, const Press& p) { return t < p.at; });
  keys_.insert(later, Press{at, k});
}

Micros ScriptKeys::type(Micros at, std::string_view text, Micros spacing) {
  Micros t = at;
  for (std::size_t i = 0; i < text.size(); ++i) {
    t = at + i * spacing;
    press(t, char_key(static_cast<std::uint8_t>(text[i])));
  }
  return t;
}

void ScriptKeys::catch_up(Micros now) {
  while (next_ < keys_.size() && keys_[next_].at <= now) machine_.post_key(keys_[next_++].key);
}

Micros ScriptKeys::next_event() const { return done() ? never : keys_[next_].at; }

}  // namespace platform
