#include "programs/voice_sources.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/number_text.h"
#include "librarian/voice_select.h"
#include "platform/dos.h"

namespace programs {

namespace {

constexpr std::size_t read_chunk = 65536;
// A game's WAD with its GENMIDI is some tens of megabytes; no voice file is more.
constexpr std::size_t longest_voice_file = std::size_t{64} << 20;
constexpr std::string_view bank_extension = ".kez";

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// The whole file, when it is one: a FIFO or a device is refused by what it is
// without waiting on it, and a file larger than any voice file is refused.
bool read_bytes(const std::string& path, std::vector<std::uint8_t>& bytes, std::string& error) {
  std::string kind;
  std::FILE* f = platform::dos_open_regular(path.c_str(), kind);
  if (!kind.empty()) {
    error = platform::not_a_file_text(path.c_str(), kind);
    return false;
  }
  if (!f) {
    // A folder opens on the host and fails at its read, as it always said.
    error = path + (errno == EISDIR ? ": cannot be read: " : ": ") + std::strerror(errno);
    return false;
  }
  std::vector<std::uint8_t> chunk(read_chunk);
  for (std::size_t n; (n = std::fread(chunk.data(), 1, chunk.size(), f)) > 0;) {
    bytes.insert(bytes.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(n));
    if (bytes.size() > longest_voice_file) {
      std::fclose(f);
      error = path + ": larger than any voice file (" + std::to_string(longest_voice_file >> 20) + " MiB at most)";
      return false;
    }
  }
  const int read_error = std::ferror(f) ? errno : 0;
  std::fclose(f);
  if (read_error != 0) {
    error = path + ": cannot be read: " + std::strerror(read_error);
    return false;
  }
  return true;
}

}  // namespace

std::string bank_path(const std::string& given) {
  if (has_extension(given) || exists(given)) return given;
  return given + std::string(bank_extension);
}

bool read_voice_file(const std::string& path, librarian::VoiceSource& source, std::string& error) {
  std::vector<std::uint8_t> bytes;
  if (!read_bytes(path, bytes, error)) return false;
  return librarian::read_voice_source(bytes, path, source, error);
}

bool choose_voices(const std::string& argument, std::vector<ChosenVoice>& out, std::string& error) {
  librarian::VoiceRef ref = librarian::split_voice_ref(argument);
  if (ref.voice && exists(argument)) ref = {argument, std::nullopt};
  ref.file = bank_path(ref.file);
  librarian::VoiceSource source;
  if (!read_voice_file(ref.file, source, error)) return false;
  const auto take = [&](std::size_t i) { out.push_back({source.voices[i], source.format, ref.file, i + 1}); };
  if (!ref.voice) {
    for (std::size_t i = 0; i < source.voices.size(); ++i) take(i);
    return true;
  }
  const std::optional<std::size_t> i = librarian::find_voice(source, ref.file, *ref.voice, error);
  if (!i) return false;
  take(*i);
  return true;
}

}  // namespace programs
