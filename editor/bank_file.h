#pragma once
// The voice bank file (".kez"): the five voice messages followed by the patch
// names, 493 bytes, and the editor's commands on it: load, save and Read Patch,
// which copies one voice and its name out of another file into the current bank.

#include <cstdint>
#include <span>
#include <string_view>

#include "editor/editor_data.h"
#include "editor/voice_data.h"

namespace editor {

namespace bank_file {
constexpr std::string_view extension = ".kez";
constexpr std::string_view pattern = "*.KEZ";                  // what the file chooser lists
constexpr int names_offset = voice_dump_bytes;                 // 360: name_block's image
constexpr int file_bytes = names_offset + names::block_bytes;  // 493
constexpr std::uint8_t missing_byte = 0xFF;                    // what a short file gives for its missing voice bytes
constexpr int dos_name_chars = 8;                              // a loaded name without a dot is cut to this
// Read Patch copies offsets 6..56 of a voice message: data bytes 1..25 and the
// high nibble of data byte 26, leaving the header and the bank number alone.
constexpr int patch_first = 6;
constexpr int patch_last = 56;
}  // namespace bank_file

// 0 unless the command line asks to send a file and end: a load then shows
// nothing and tells its failures on the error stream, with no one to press a key.
extern std::int16_t transmit_only;
// The banks loaded since the program started whose slot byte the keyboard
// takes for none of its banks (a `kez /t` that sent one has failed).
extern int banks_unstorable;

enum class NameCut { none, dos };

// Said on the error stream of a name longer than the editor keeps, with what to
// do about it.
constexpr const char* name_too_long_line =
    "File name too long: %s (give a shorter path to it, from a nearer folder, or cd there first)\n";

// A name as it is opened: ".kez" appended when its last component has no dot,
// and with NameCut::dos that component first cut to 8 characters. False when the
// completed name does not fit in `out` with its terminator; `out` is then empty.
bool complete_name(std::string_view name, NameCut cut, std::span<char> out);

// "Enter filename : ", and the file chooser when the answer is left empty; the
// name is valid until the next prompt, empty when none was given at all.
const char* ask_file_name();

// Loads a bank file (the name asked for when `name` is null) and sends its five
// voices; 0 loaded, 1 nothing changed (the user has been told why).
int load_bank_file(const char* name);
// Saves the five voices and their names; 0 written, 1 nothing written.
int save_bank_file();
// Copies one voice and its name from a bank file into the current bank and
// sends it; 0 done, 1 the file cannot be opened.
int read_patch();

}  // namespace editor
