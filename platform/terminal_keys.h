#pragma once
// Turns the bytes a terminal sends into PC keys: escape sequences become extended
// keys with the PC's scan codes, DEL and BS both become Backspace, CR and LF
// Enter. A lone Esc is recognised once no sequence follows it within a short
// time. A sequence it does not know gives no key at all, rather than a stray Esc
// followed by letters.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"

namespace platform {

class TerminalKeyDecoder {
 public:
  // How long after an Esc the rest of a sequence may take to arrive.
  static constexpr Micros esc_wait = 25'000;

  // Feeds one byte received at `now`; appends the keys it completes.
  void feed(std::uint8_t byte, Micros now, std::vector<Key>& out);
  // Called when no byte came: a lone Esc older than esc_wait becomes the Esc key.
  void tick(Micros now, std::vector<Key>& out);
  // When tick() may next have something to do.
  std::optional<Micros> deadline() const;

 private:
  void finish_sequence(std::vector<Key>& out);
  std::string seq_;       // bytes after the Esc, while a sequence is open
  bool in_escape_ = false;
  Micros esc_at_ = 0;
};

}  // namespace platform
