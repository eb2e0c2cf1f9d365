#pragma once
// A plain decimal number in a name: a card, a device or a port number.

#include <optional>
#include <string_view>

namespace platform {

// "12" → 12; nullopt for an empty text, anything but the digits 0 to 9, or a
// number of `limit` or more (a limit no larger than a tenth of what an
// unsigned holds, so that the count cannot overflow).
constexpr std::optional<unsigned> parse_decimal(std::string_view text, unsigned limit) {
  if (text.empty()) return std::nullopt;
  unsigned n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + static_cast<unsigned>(c - '0');
    if (n >= limit) return std::nullopt;
  }
  return n;
}

}  // namespace platform
