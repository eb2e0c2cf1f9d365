#pragma once
// The editor's shared data besides the voices: the patch names as they are kept
// in a bank file, the file last loaded or saved, and the bank on the form.

#include <array>
#include <cstdint>
#include <string_view>

namespace editor {

// 0xF0, 0x00, five name slots of 26 bytes, 0xF7: the tail of a bank file.
namespace names {
constexpr std::uint8_t frame_start = 0xF0;
constexpr std::uint8_t frame_zero = 0x00;
constexpr std::uint8_t frame_end = 0xF7;
constexpr int first_slot = 2;
constexpr int slot_bytes = 26;
constexpr int max_chars = 25;  // a slot's text ends at its zero byte, or after 25 characters
constexpr int block_bytes = first_slot + 5 * slot_bytes + 1;  // 133
}  // namespace names

extern std::array<std::uint8_t, names::block_bytes> name_block;

// The name of a bank, as its slot holds it; empty for a bank outside 0..4.
std::string_view bank_name(int bank);
// The name slot of a bank, for editing in place (names::max_chars + 1 bytes).
char* bank_name_slot(int bank);
// Puts `name` into the bank's slot, cut to names::max_chars, with its zero byte;
// a bank outside 0..4 is ignored.
void set_bank_name(int bank, std::string_view name);
// name_block framed around five empty names, as at program start.
void clear_name_block();

// The name under which the last file was loaded or saved; empty at start.
constexpr int current_file_chars = 64;
extern std::array<char, current_file_chars + 1> current_file;

// The bank shown on the form, 0..4.
extern std::int16_t current_bank;

// Changes that no save or load has taken in: the banks' voices and names are
// compared with what they held when a bank file was last loaded or saved, or
// when editing began. Only a real difference counts: a value typed again, or
// Swap Backup twice, leaves nothing unsaved.
void mark_banks_saved();
void forget_saved_banks();  // at program start: nothing taken in, nothing to lose
bool bank_unsaved(int bank);
bool banks_unsaved();

}  // namespace editor
