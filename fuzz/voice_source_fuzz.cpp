// The librarian's reader on any file, under each name it might come with (the
// first input byte picks the name, the rest is the file). It gives voices or a
// message that begins with the file's name, never both; every voice it gives
// is within the form's ranges, makes a voice message the keyboard takes, and
// can be described, drawn, varied and blended.

#include <array>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "librarian/voice_description.h"
#include "librarian/voice_message.h"
#include "librarian/voice_select.h"
#include "librarian/voice_source.h"
#include "librarian/voice_variation.h"

namespace {

constexpr std::array<std::string_view, 9> names{"x.kez", "x.syx", "x.sbi", "x.ibk", "x.ins",
                                                "x.bnk", "x.op2", "x.wad", "x.txt"};
using P = instrument::VoiceParam;

bool in_range(const instrument::VoiceData& d) {
  return instrument::field_value(d, P::mtl) <= 99 && instrument::field_value(d, P::ctl) <= 99;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view name = names[data[0] % names.size()];
  const fuzz::Input file(data + 1, size - 1);
  librarian::VoiceSource source;
  std::string error;
  const bool ok = librarian::read_voice_source(file, name, source, error);
  FUZZ_CHECK(ok == error.empty(), "a message exactly when nothing is read");
  FUZZ_CHECK(ok == !source.voices.empty(), "voices exactly when something is read");
  if (!ok) {
    FUZZ_CHECK(error.starts_with(std::string(name) + ": "), "the message begins with the file's name");
    return 0;
  }
  for (const librarian::SourceVoice& v : source.voices) {
    FUZZ_CHECK(v.opl2.has_value() != v.header.has_value(), "converted, or with its own header");
    if (v.opl2) FUZZ_CHECK(in_range(v.data), "a converted voice within the form's ranges");
    const auto m = librarian::build_voice_message(v.data, 4, v.header.value_or(librarian::keyboard_voice_header));
    FUZZ_CHECK(librarian::is_voice_message(m) && librarian::checksum_matches(m), "a voice message the keyboard takes");
    (void)librarian::describe_voice(v.data, v.marks);
  }
  const auto& first = source.voices.front().data;
  (void)librarian::envelope_lines(first, 16, 4);
  for (const auto& d : librarian::vary(first, 1.0, size))
    if (in_range(first)) FUZZ_CHECK(in_range(d), "variations within the ranges");
  const auto steps = librarian::blend(first, source.voices.back().data);
  FUZZ_CHECK(steps.front() == first && steps.back() == source.voices.back().data, "a blend's ends are its sources");
  std::string miss;
  FUZZ_CHECK(
      librarian::find_voice(source, name, std::to_string(source.voices.size()), miss) == source.voices.size() - 1,
      "the last voice by its number");
  return 0;
}
