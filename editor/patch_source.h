#pragma once
// The voices Read Patch can copy out of a file that is no bank file: a dump, a
// .syx stream, an OPL instrument file. The program sets the reader (kez sets
// the librarian's); without one every file is read as a bank file, as ever.

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "editor/voice_data.h"

namespace editor {

struct SourcePatch {
  std::array<std::uint8_t, voice_message::data_bytes> data{};  // as this keyboard takes them, converted
  std::string name;
};

enum class PatchSource {
  bank_file,  // a bank file, or nothing the reader knows: read as a bank file
  voices,     // the file's voices are in `patches`
  damaged,    // a file of a known kind that is cut or broken: `error` says where
};

using PatchSourceReader = PatchSource (*)(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                          std::vector<SourcePatch>& patches, std::string& error);

// Null until the program sets it.
extern PatchSourceReader patch_source_reader;

// The librarian's reader. A file named ".kez", a bank file and a file of no
// kind it knows are read as bank files, as they always were; a file of a kind
// it knows that is cut or broken is damaged.
PatchSource read_librarian_patch(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                 std::vector<SourcePatch>& patches, std::string& error);

}  // namespace editor
