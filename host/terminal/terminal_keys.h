#pragma once
// Turns the bytes a terminal sends into PC keys: escape sequences become extended
// keys with the PC's scan codes, DEL and BS both become Backspace, CR and LF
// Enter, a character in UTF-8 its code page 437 code. A lone Esc is recognised
// once no sequence follows it within a short time. A sequence it does not know
// gives no key at all, rather than a stray Esc followed by letters.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/keys.h"

namespace platform {

class TerminalKeyDecoder {
 public:
  // How long after an Esc the rest of a sequence may take to arrive, and after
  // a UTF-8 lead byte the rest of its character.
  static constexpr Micros esc_wait = 25'000;

  // Feeds one byte received at `now`; appends the keys it completes.
  void feed(std::uint8_t byte, Micros now, std::vector<Key>& out);
  // Called when no byte came: a lone Esc older than esc_wait becomes the Esc key;
  // an unfinished sequence or character that old is dropped.
  void tick(Micros now, std::vector<Key>& out);
  // When tick() may next have something to do.
  std::optional<Micros> deadline() const;
  // The terminal's own interrupt key (stty intr), which a raw terminal sends as
  // a plain byte: it becomes Ctrl-C, the PC's break key, as Ctrl-C itself is.
  // 0 for none.
  void set_interrupt_byte(std::uint8_t byte) { interrupt_byte_ = byte; }

 private:
  void finish_sequence(std::vector<Key>& out);
  void finish_character(std::vector<Key>& out);
  std::string seq_;  // bytes after the Esc, while a sequence is open
  bool in_escape_ = false;
  std::array<char, 4> char_bytes_{};  // a UTF-8 character as far as it came
  std::size_t char_have_ = 0;         // none while no character is open
  std::size_t char_need_ = 0;
  Micros started_at_ = 0;  // when the open sequence or character began
  std::uint8_t interrupt_byte_ = 0;
};

}  // namespace platform
