#include "common/number_text.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr char host_separator = '/';
constexpr const char* separators = "/\\";  // DOS takes either between folders

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
}  // namespace

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

const char* read_hex(const char* text, std::uint16_t& value) {
  const char* p = text;
  while (is_space(*p)) ++p;
  if (p[0] == '0' && ascii_lower(p[1]) == 'x' && hex_digit(p[2]) >= 0) p += 2;
  if (hex_digit(*p) < 0) return nullptr;
  // Past 16 bits a value saturates, however many digits follow: 0x10000 is
  // no smaller a number than 0x100000.
  constexpr unsigned largest = 0xFFFFu;
  unsigned n = 0;
  for (; hex_digit(*p) >= 0; ++p) n = std::min(largest + 1, (n << 4) | static_cast<unsigned>(hex_digit(*p)));
  value = static_cast<std::uint16_t>(std::min(n, largest));
  return p;
}

int read_decimal(const char* text) {
  const char* p = text;
  while (is_space(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  long long n = 0;
  // Once `n` is beyond INT_MAX further digits are passed over without being added, so the long
  // long cannot overflow.
  for (; *p >= '0' && *p <= '9'; ++p)
    if (n <= INT_MAX) n = n * 10 + (*p - '0');
  if (n > INT_MAX) n = negative ? -static_cast<long long>(INT_MAX) - 1 : INT_MAX;
  else if (negative) n = -n;
  return static_cast<int>(n);
}

bool is_file_argument(const char* text) {
  if (!text) return false;
  char c = text[0];
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::strchr(text, host_separator) != nullptr;
}

std::size_t last_component(std::string_view name) {
  std::size_t separator = name.find_last_of(separators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

bool has_extension(std::string_view name) { return name.find('.', last_component(name)) != std::string_view::npos; }
