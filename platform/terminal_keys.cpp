/*
 * Decodes terminal input one byte at a time into keys. An Esc opens a sequence and notes the time;
 * the bytes after it gather until their shape shows the end, and the whole text is then looked up
 * in a table. Silence is the caller's part: unless tick() is called once the deadline has come, a
 * lone Esc stays held until another byte arrives.
 */
#include "platform/terminal_keys.h"

#include <array>
#include <string_view>

namespace platform {

namespace {
constexpr std::uint8_t esc_byte = 0x1B;
constexpr std::uint8_t del_byte = 0x7F;

struct Sequence {
  std::string_view text;  // what follows the Esc
  std::uint8_t scan;
};

// The sequences of xterm, the Linux console, tmux and their kin.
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
    {"[[E", scan::f1 + 4},   {"[E", 76},              {"OE", 76},              {"[G", 76},
    {"[P", scan::f1},        {"[Q", scan::f1 + 1},
}};

// Judges the end by shape, not by the table, so that an unknown sequence is still swallowed whole.
// In "[1;5A" the digits and the semicolon lie below 0x40 and the A ends it; no entry has that
// text, so it gives no key.
bool is_final(std::string_view seq) {
  if (seq.size() < 2) return false;
  char last = seq.back();
  if (seq[0] == 'O') return true;  // SS3: one byte after the O
  if (seq == "[[") return false;   // the Linux console's function keys go on
  if (seq.size() == 3 && seq[1] == '[') return true;
  return last >= 0x40 && last <= 0x7E && !(seq.size() == 1);
}
}  // namespace

void TerminalKeyDecoder::feed(std::uint8_t byte, Micros now, std::vector<Key>& out) {
  if (in_escape_) {
    if (seq_.empty() && byte != '[' && byte != 'O') {
      // Esc followed by something that starts no sequence: both are keys.
      in_escape_ = false;
      // No return here: the byte itself is still handled below. Esc then x gives two keys; Esc
      // then Esc gives one and opens a new wait.
      out.push_back(char_key(esc_byte));
    } else {
      seq_.push_back(static_cast<char>(byte));
      if (is_final(seq_)) finish_sequence(out);
      else if (seq_.size() > 16) {  // runaway: drop it
        in_escape_ = false;
        seq_.clear();
      }
      return;
    }
  }
  if (byte == esc_byte) {
    in_escape_ = true;
    // The wait runs from the Esc and is not renewed by the bytes that follow.
    esc_at_ = now;
    seq_.clear();
    return;
  }
  if (byte == del_byte || byte == ascii::backspace) out.push_back(char_key(ascii::backspace));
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

void TerminalKeyDecoder::tick(Micros now, std::vector<Key>& out) {
  // An Esc at 1,000,000 is settled from 1,025,000 on, the very moment deadline() names.
  if (!in_escape_ || now < esc_at_ + esc_wait) return;
  if (seq_.empty()) out.push_back(char_key(esc_byte));
  in_escape_ = false;  // an unfinished sequence is dropped
  seq_.clear();
}

std::optional<Micros> TerminalKeyDecoder::deadline() const {
  if (!in_escape_) return std::nullopt;
  return esc_at_ + esc_wait;
}

}  // namespace platform
