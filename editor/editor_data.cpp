#include "editor/editor_data.h"

#include <algorithm>
#include <cstring>

#include "editor/voice_data.h"

namespace editor {

namespace {
constexpr std::array<std::uint8_t, names::block_bytes> empty_name_block() {
  std::array<std::uint8_t, names::block_bytes> block{};
  block[0] = names::frame_start;
  block[1] = names::frame_zero;
  block[names::block_bytes - 1] = names::frame_end;
  return block;
}
}  // namespace

std::array<std::uint8_t, names::block_bytes> name_block = empty_name_block();
std::array<char, current_file_chars + 1> current_file{};
std::int16_t current_bank = 0;

char* bank_name_slot(int bank) {
  if (bank < 0 || bank >= bank_count) return nullptr;
  return reinterpret_cast<char*>(name_block.data() + names::first_slot + bank * names::slot_bytes);
}

std::string_view bank_name(int bank) {
  const char* slot = bank_name_slot(bank);
  if (!slot) return {};
  return {slot, strnlen(slot, names::max_chars)};
}

void set_bank_name(int bank, std::string_view name) {
  char* slot = bank_name_slot(bank);
  if (!slot) return;
  const std::size_t length = std::min(name.size(), static_cast<std::size_t>(names::max_chars));
  if (length > 0) std::memmove(slot, name.data(), length);  // the name may be this slot's own
  slot[length] = '\0';
}

void clear_name_block() { name_block = empty_name_block(); }

}  // namespace editor
