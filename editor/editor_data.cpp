/*
 * Keeps the patch names in the same framed layout a bank file has, so loading and saving copy the
 * block as it is. Names are read and changed in place in its slots. Unsaved changes are found by
 * comparing voices and names with a snapshot, not by flags set on each edit.
 */
#include "editor/editor_data.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>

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
  // Bank 2 starts at byte 2 + 2 * 26 = 54.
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

namespace {
struct SavedBank {
  VoiceRecord record{};
  std::string name;
};
// Empty until the first mark_banks_saved and again after forget_saved_banks; with nothing to
// compare, bank_unsaved answers false.
std::optional<std::array<SavedBank, bank_count>> saved_banks;
}  // namespace

void mark_banks_saved() {
  std::array<SavedBank, bank_count>& banks = saved_banks.emplace();
  // bank_name only views name_block, so the text is copied into a string that later edits cannot
  // change.
  for (int bank = 0; bank < bank_count; ++bank) banks[bank] = {voice_params[bank], std::string(bank_name(bank))};
}

void forget_saved_banks() { saved_banks.reset(); }

bool bank_unsaved(int bank) {
  if (!saved_banks || bank < 0 || bank >= bank_count) return false;
  const SavedBank& saved = (*saved_banks)[static_cast<std::size_t>(bank)];
  return saved.record != voice_params[bank] || saved.name != bank_name(bank);
}

bool banks_unsaved() {
  for (int bank = 0; bank < bank_count; ++bank)
    if (bank_unsaved(bank)) return true;
  return false;
}

}  // namespace editor
