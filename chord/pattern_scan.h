#pragma once
// A reader for scanf-style patterns, as the chord file's converter uses them:
// a blank in the pattern matches any run of white space (also none), other
// characters must appear as written, %d reads a decimal integer (after white
// space, with an optional sign), %s a run of characters that are not white
// space, and %[...] / %[^...] a run of characters in / not in a set. Unlike
// the library's, a number too large for an int is held at the int's limit and
// a text has no length to overrun.

#include <span>
#include <string>
#include <string_view>

namespace chord {

// Where one conversion of the pattern stores its value.
struct ScanField {
  int* number = nullptr;        // %d
  std::string* text = nullptr;  // %s and %[
};
inline ScanField field(int& n) { return {&n, nullptr}; }
inline ScanField field(std::string& s) { return {nullptr, &s}; }

// Reads `input` by `pattern` into `fields`, in order, and gives the number of
// conversions stored; reading stops at the first directive that fails.
int scan_pattern(std::string_view input, std::string_view pattern, std::span<const ScanField> fields);

}  // namespace chord
