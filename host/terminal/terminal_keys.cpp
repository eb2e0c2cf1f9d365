#include "host/terminal/terminal_keys.h"

#include <array>
#include <string_view>

#include "platform/cp437.h"

namespace platform {

namespace {
constexpr std::uint8_t esc_byte = 0x1B;
constexpr std::uint8_t del_byte = 0x7F;
// Bytes after the Esc beyond any sequence a terminal sends for a key.
constexpr std::size_t longest_sequence = 16;
// A typed character beyond ASCII is one key only with a code from here up: the
// code page's glyphs for control codes would come as Enter, Esc or Backspace.
constexpr std::uint8_t first_high_code = 0x80;

struct Sequence {
  std::string_view text;  // what follows the Esc
  std::uint8_t scan;
};

// The sequences of xterm, the Linux console, tmux and their kin.
// clang-format off
constexpr std::array<Sequence, 46> sequences{{
    {"[A", scan::up},        {"[B", scan::down},      {"[C", scan::right},     {"[D", scan::left},
    {"OA", scan::up},        {"OB", scan::down},      {"OC", scan::right},     {"OD", scan::left},
    {"[H", scan::home},      {"[F", scan::end},       {"OH", scan::home},      {"OF", scan::end},
    {"[1~", scan::home},     {"[4~", scan::end},      {"[7~", scan::home},     {"[8~", scan::end},
    {"[2~", scan::ins},      {"[3~", scan::del},      {"[5~", scan::page_up},  {"[6~", scan::page_down},
    {"OP", scan::f1},        {"OQ", scan::f1 + 1},    {"OR", scan::f1 + 2},    {"OS", scan::f1 + 3},
    {"[11~", scan::f1},      {"[12~", scan::f1 + 1},  {"[13~", scan::f1 + 2},  {"[14~", scan::f1 + 3},
    {"[15~", scan::f1 + 4},  {"[17~", scan::f1 + 5},  {"[18~", scan::f1 + 6},  {"[19~", scan::f1 + 7},
    {"[20~", scan::f1 + 8},  {"[21~", scan::f10},     {"[23~", scan::f11},     {"[24~", scan::f12},
    {"[[A", scan::f1},       {"[[B", scan::f1 + 1},   {"[[C", scan::f1 + 2},   {"[[D", scan::f1 + 3},
    {"[[E", scan::f1 + 4},   {"[E", scan::keypad_5},  {"OE", scan::keypad_5},  {"[G", scan::keypad_5},
    {"[P", scan::f1},        {"[Q", scan::f1 + 1},
}};
// clang-format on

bool is_final(std::string_view seq) {
  if (seq.size() < 2) return false;
  char last = seq.back();
  if (seq[0] == 'O') return true;  // SS3: one byte after the O
  if (seq == "[[") return false;   // the Linux console's function keys go on
  if (seq.size() == 3 && seq[1] == '[') return true;
  return last >= 0x40 && last <= 0x7E;
}

// How many bytes a UTF-8 character has that starts with `lead`; 0 for a byte
// that starts none.
std::size_t utf8_length(std::uint8_t lead) {
  if (lead >= 0xC0 && lead < 0xE0) return 2;
  if (lead >= 0xE0 && lead < 0xF0) return 3;
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  return 0;
}

bool is_continuation(std::uint8_t byte) { return (byte & 0xC0) == 0x80; }
}  // namespace

void TerminalKeyDecoder::feed(std::uint8_t byte, Micros now, std::vector<Key>& out) {
  if (in_escape_) {
    if (seq_.empty() && byte != '[' && byte != 'O') {
      in_escape_ = false;
      // Esc and at once another byte is a sequence the backend does not know
      // (Alt and a key): no key, since a stray Esc would cut a line being edited.
      if (byte != esc_byte) return;
      // Esc Esc: the first is a key, as when Esc is pressed twice on the PC; the
      // second opens a sequence of its own.
      out.push_back(char_key(esc_byte));
    } else {
      seq_.push_back(static_cast<char>(byte));
      if (is_final(seq_)) finish_sequence(out);
      else if (seq_.size() > longest_sequence) {  // runaway: drop it
        in_escape_ = false;
        seq_.clear();
      }
      return;
    }
  }
  if (char_have_ > 0) {
    if (is_continuation(byte)) {
      char_bytes_[char_have_++] = static_cast<char>(byte);
      if (char_have_ == char_need_) finish_character(out);
      return;
    }
    char_have_ = 0;  // cut short: the part is dropped, and this byte stands alone
  }
  if (byte == esc_byte) {
    in_escape_ = true;
    started_at_ = now;
    seq_.clear();
    return;
  }
  if (byte >= first_high_code) {
    // A lead byte opens a character; a stray continuation or a byte UTF-8 never
    // uses is dropped.
    char_need_ = utf8_length(byte);
    if (char_need_ == 0) return;
    char_bytes_[0] = static_cast<char>(byte);
    char_have_ = 1;
    started_at_ = now;
    return;
  }
  if (interrupt_byte_ != 0 && byte == interrupt_byte_) out.push_back(char_key(ascii::ctrl_c));
  else if (byte == del_byte || byte == ascii::backspace) out.push_back(char_key(ascii::backspace));
  else if (byte == '\r' || byte == '\n') out.push_back(char_key(ascii::enter));
  else out.push_back(char_key(byte));
}

void TerminalKeyDecoder::finish_sequence(std::vector<Key>& out) {
  in_escape_ = false;
  for (const Sequence& s : sequences) {
    if (s.text == seq_) {
      out.push_back(extended_key(s.scan));
      break;
    }
  }
  seq_.clear();
}

void TerminalKeyDecoder::finish_character(std::vector<Key>& out) {
  const std::string code = utf8_to_cp437({char_bytes_.data(), char_have_});
  char_have_ = 0;
  // One byte from the code page's upper half, or the character has no code.
  if (code.size() == 1 && static_cast<std::uint8_t>(code[0]) >= first_high_code)
    out.push_back(char_key(static_cast<std::uint8_t>(code[0])));
}

void TerminalKeyDecoder::tick(Micros now, std::vector<Key>& out) {
  if (!deadline() || now < started_at_ + esc_wait) return;
  if (in_escape_ && seq_.empty()) out.push_back(char_key(esc_byte));
  in_escape_ = false;  // an unfinished sequence or character is dropped
  seq_.clear();
  char_have_ = 0;
}

std::optional<Micros> TerminalKeyDecoder::deadline() const {
  if (!in_escape_ && char_have_ == 0) return std::nullopt;
  return started_at_ + esc_wait;
}

}  // namespace platform
