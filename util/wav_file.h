#pragma once
// A WAV file being written: 16-bit PCM, one channel. The header's sizes are
// fixed up by sync() and at close, so the file is whole after either; a failed
// write or close is said by error() and never taken for success.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace platform {

class WavFile {
 public:
  // Creates (or empties) PATH; on failure ok() is false and error() says why.
  WavFile(const std::string& path, std::uint32_t rate);
  ~WavFile();  // closes, as close() does
  WavFile(const WavFile&) = delete;
  WavFile& operator=(const WavFile&) = delete;

  bool ok() const { return file_ != nullptr && error_.empty(); }
  // Why the file could not be created or written, without its name; "" while all is well.
  const std::string& error() const { return error_; }

  // Appends samples in [-1, 1]; beyond that they are clipped. False once a
  // write has failed (or the file has reached the format's 4 GiB), and after.
  bool write(std::span<const float> samples);
  // Fixes up the header and flushes: what is written so far is a playable file.
  bool sync();
  // sync() and close; false when anything since opening failed.
  bool close();

  std::uint64_t frames() const { return frames_; }

 private:
  bool failed(const char* what);
  std::FILE* file_ = nullptr;
  std::uint32_t rate_;
  std::uint64_t frames_ = 0;
  std::string error_;
  bool broken_ = false;  // a write to the file failed: its header is not to be trusted either
};

// The bytes of a whole WAV file of `samples`, as WavFile writes them, for a file
// written whole; the samples past the format's 4 GiB are left out.
std::vector<std::uint8_t> wav_image(std::span<const float> samples, std::uint32_t rate);

}  // namespace platform
