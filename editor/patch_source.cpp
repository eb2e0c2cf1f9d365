#include "editor/patch_source.h"

#include <algorithm>

#include "editor/bank_file.h"
#include "librarian/source_readers.h"
#include "librarian/voice_source.h"

namespace editor {

namespace {

// An instrument file by its magic or its extension: one that is not what it
// says is damaged, not a bank.
bool of_known_kind(std::span<const std::uint8_t> b, std::string_view name) {
  using namespace librarian::readers;
  return is_sbi(b) || is_ibk(b) || is_op2(b) || is_wad(b) || is_bnk(b) || named_as_instrument_file(name);
}

}  // namespace

PatchSource read_librarian_patch(std::span<const std::uint8_t> bytes, std::string_view file_name,
                                 std::vector<SourcePatch>& patches, std::string& error) {
  if (librarian::readers::lower_extension(file_name) == bank_file::extension || librarian::readers::is_bank_file(bytes))
    return PatchSource::bank_file;
  librarian::VoiceSource source;
  if (!librarian::read_voice_source(bytes, file_name, source, error))
    return of_known_kind(bytes, file_name) ? PatchSource::damaged : PatchSource::bank_file;
  for (const librarian::SourceVoice& v : source.voices) {
    SourcePatch p;
    std::copy(v.data.begin(), v.data.end(), p.data.begin());
    p.name = v.name;
    patches.push_back(p);
  }
  return PatchSource::voices;
}

}  // namespace editor
