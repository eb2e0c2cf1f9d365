/*
 * Walks the pattern and the input side by side, each with its own index, for as long as the
 * directives match. Each conversion takes the next entry of `fields`; its helper writes there only
 * after at least one character fitted, so the count returned tells how many leading fields hold
 * new values. Input left after the last directive is not reported. For example "%d %[^,]" on "12
 * ab,c" stores 12 and "ab", returns 2 and leaves ",c" unread.
 */
#include "chord/pattern_scan.h"

#include <climits>

namespace chord {

namespace {

bool is_white(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A scan set as written after "%[": its characters, "a-b" ranges, a leading
// "^" for the complement, and a "]" right at the start that belongs to the set.
class ScanSet {
 public:
  // `pos` stands after the "["; it is moved past the closing "]".
  ScanSet(std::string_view pattern, std::size_t& pos) {
    if (pos < pattern.size() && pattern[pos] == '^') {
      negated_ = true;
      ++pos;
    }
    std::size_t first = pos;
    while (pos < pattern.size() && (pattern[pos] != ']' || pos == first)) {
      unsigned char lo = static_cast<unsigned char>(pattern[pos]);
      unsigned char hi = lo;
      // A "-" just before the "]" is an ordinary member, so "a-]" holds "a" and "-". A range whose
      // ends are reversed adds nothing.
      if (pos + 2 < pattern.size() && pattern[pos + 1] == '-' && pattern[pos + 2] != ']') {
        hi = static_cast<unsigned char>(pattern[pos + 2]);
        pos += 2;
      }
      // The counter is wider than a character: an unsigned char could never pass a `hi` of 255 and
      // the loop would not end.
      for (unsigned c = lo; c <= hi; ++c) member_[c] = true;
      ++pos;
    }
    if (pos < pattern.size()) ++pos;  // the "]"
  }
  bool contains(char c) const { return member_[static_cast<unsigned char>(c)] != negated_; }

 private:
  bool member_[UCHAR_MAX + 1] = {};
  bool negated_ = false;
};

void skip_white(std::string_view input, std::size_t& in) {
  while (in < input.size() && is_white(input[in])) ++in;
}

bool read_number(std::string_view input, std::size_t& in, int& out) {
  skip_white(input, in);
  bool negative = false;
  if (in < input.size() && (input[in] == '+' || input[in] == '-')) {
    negative = input[in] == '-';
    ++in;
  }
  if (in >= input.size() || !is_digit(input[in])) return false;
  long long n = 0;
  // One more than INT_MAX, so that "-2147483648" keeps its exact value; without the minus sign the
  // same digits are brought down to INT_MAX below.
  constexpr long long limit = static_cast<long long>(INT_MAX) + 1;
  // Digits past the limit are still consumed, though no longer added, so the next directive starts
  // after the whole number.
  for (; in < input.size() && is_digit(input[in]); ++in)
    if (n < limit) n = n * 10 + (input[in] - '0');
  if (n > limit) n = limit;
  if (negative) n = -n;
  out = static_cast<int>(n > INT_MAX ? INT_MAX : n);
  return true;
}

template <class Accept>
bool read_run(std::string_view input, std::size_t& in, std::string& out, Accept accept) {
  std::size_t start = in;
  while (in < input.size() && accept(input[in])) ++in;
  if (in == start) return false;
  out.assign(input.substr(start, in - start));
  return true;
}

}  // namespace

int scan_pattern(std::string_view input, std::string_view pattern, std::span<const ScanField> fields) {
  std::size_t in = 0;
  std::size_t used = 0;
  std::size_t pos = 0;
  while (pos < pattern.size()) {
    char c = pattern[pos];
    if (is_white(c)) {
      while (pos < pattern.size() && is_white(pattern[pos])) ++pos;
      skip_white(input, in);
      continue;
    }
    if (c != '%' || pos + 1 >= pattern.size()) {
      if (in >= input.size() || input[in] != c) break;
      ++in;
      ++pos;
      continue;
    }
    if (used >= fields.size()) break;
    const ScanField& f = fields[used];
    char conversion = pattern[pos + 1];
    pos += 2;
    bool stored = false;
    // A field of the wrong kind for its conversion stores nothing, which ends the scan.
    if (conversion == 'd' && f.number) {
      stored = read_number(input, in, *f.number);
    } else if (conversion == 's' && f.text) {
      skip_white(input, in);
      stored = read_run(input, in, *f.text, [](char ch) { return !is_white(ch); });
    } else if (conversion == '[' && f.text) {
      // Building the set also moves `pos` past the "]", where the main loop goes on. Unlike %d and
      // %s, no white space is skipped first.
      ScanSet set(pattern, pos);
      stored = read_run(input, in, *f.text, [&set](char ch) { return set.contains(ch); });
    }
    if (!stored) break;
    ++used;
  }
  return static_cast<int>(used);
}

}  // namespace chord
