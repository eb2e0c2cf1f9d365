#include "common/config.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "common/number_text.h"
#include "common/visible_text.h"
#include "platform/dos.h"
#include "platform/program.h"

namespace config {

std::uint16_t screen_colour = 0;
std::uint16_t field_colour = 0;
std::uint16_t mpu_irq = 0;
std::uint16_t mpu_port = 0;

namespace {

constexpr const char* file_name = "kez.cfg";
// Four settings and what comments a user writes: no real file comes near this.
constexpr std::size_t max_file_bytes = 64 * 1024;
constexpr std::size_t slot_chars = 35;   // 34 characters and the terminating zero
constexpr std::size_t piece_chars = 79;  // a longer line is read as several
constexpr const char* key_separators = " \t";
// A CR before the LF is part of the line end, as DOS text mode reads it.
constexpr const char* value_separators = " =:\t\r\n";

struct Setting {
  const char* key;
  const char* default_text;
  std::uint16_t* variable;
};

constexpr std::array<Setting, 4> settings{{
    {"screen", "0x07", &screen_colour},
    {"fields", "0x0F", &field_colour},
    {"irq", "0x02", &mpu_irq},
    {"address", "0x330", &mpu_port},
}};

using Slot = std::array<char, slot_chars>;
std::array<Slot, settings.size()> slots;

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The next word of `line` from `pos`: skips separators, ends at the next one.
std::string_view next_word(std::string_view line, std::size_t& pos, const char* separators) {
  while (pos < line.size() && std::strchr(separators, line[pos])) ++pos;
  std::size_t start = pos;
  while (pos < line.size() && !std::strchr(separators, line[pos])) ++pos;
  return line.substr(start, pos - start);
}

bool equals_lower(std::string_view word, const char* key) {
  std::size_t n = std::strlen(key);
  if (word.size() != n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (ascii_lower(word[i]) != key[i]) return false;
  return true;
}

void store(Slot& slot, std::string_view value) {
  for (std::size_t i = 0; i < value.size(); ++i) slot[i] = ascii_lower(value[i]);
  slot[value.size()] = '\0';
}

void read_line(std::string_view line) {
  std::size_t pos = 0;
  std::string_view key = next_word(line, pos, key_separators);
  if (key.empty() || !is_letter(key[0])) return;
  for (std::size_t k = 0; k < settings.size(); ++k) {
    if (!equals_lower(key, settings[k].key)) continue;
    std::string_view value = next_word(line, pos, value_separators);
    // A value that does not fit its slot is no value: the setting stays as it was.
    if (value.empty() || value.size() >= slot_chars) return;
    store(slots[k], value);
    return;
  }
}

[[noreturn]] void refuse(const std::string& why) {
  std::FILE* err = platform::std_err();
  std::fprintf(err, "%s\n", visible_text(why).c_str());
  std::fflush(err);
  platform::exit_program(1);
}

// Only a file is read, never waited for: a FIFO, a device or a socket by
// the name is refused with what it is.
std::FILE* open_regular(const char* name) {
  std::string kind;
  std::FILE* f = platform::dos_open_regular(name, kind);
  if (!kind.empty()) refuse(platform::not_a_file_text(name, kind) + " (settings are read from a file only)");
  return f;
}

// The file in the current directory, as on DOS; without one, the user's own.
std::FILE* open_config_file(std::string& name) {
  name = file_name;
  if (std::FILE* f = open_regular(file_name)) return f;
  name = platform::user_config_path(file_name);
  return name.empty() ? nullptr : open_regular(name.c_str());
}

[[noreturn]] void too_big(const std::string& name) {
  refuse(name + " is longer than any settings file: more than " + std::to_string(max_file_bytes) +
         " bytes (it holds four settings)");
}

}  // namespace

void load_config(const StartValues& start) {
  screen_colour = start.screen_colour;
  field_colour = start.field_colour;
  mpu_irq = start.mpu_irq;
  mpu_port = start.mpu_port;
  for (std::size_t k = 0; k < settings.size(); ++k) store(slots[k], settings[k].default_text);

  std::string name;
  if (std::FILE* f = open_config_file(name)) {
    // A file far past any settings file (a sparse one) is refused by its
    // size, and one that grows as it is read by what was read.
    if (std::fseek(f, 0, SEEK_END) == 0 && std::ftell(f) > static_cast<long>(max_file_bytes)) {
      std::fclose(f);
      too_big(name);
    }
    std::rewind(f);
    std::array<char, piece_chars + 1> piece;
    while (std::fgets(piece.data(), static_cast<int>(piece.size()), f)) {
      if (std::ftell(f) > static_cast<long>(max_file_bytes)) {
        std::fclose(f);
        too_big(name);
      }
      platform::check_stop_request();  // a signal ends the program here as anywhere else
      read_line(std::string_view(piece.data()));
    }
    std::fclose(f);
  }

  // A slot holds one word, and only a word that is a number in full converts:
  // "blue" is no colour, though its "b" is a hexadecimal digit.
  for (std::size_t k = 0; k < settings.size(); ++k) {
    std::uint16_t value = 0;
    const char* end = read_hex(slots[k].data(), value);
    if (end && *end == '\0') *settings[k].variable = value;
  }
}

}  // namespace config
