/*
 * Turns float samples into mono 16-bit PCM WAV data, streamed to a file or built in memory. The
 * constructor writes a header with a data size of zero, write() converts and appends samples while
 * counting frames, and sync() patches both size fields from that count. close() runs sync() before
 * letting go of the stream. The error text decides whether more samples are accepted, while a
 * separate flag for failed I/O decides whether the header may still be patched.
 */
#include "util/wav_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

#include "util/pcm16.h"

namespace platform {

namespace {

// The canonical RIFF/WAVE layout: a "fmt " chunk describing integer PCM, then
// one "data" chunk. Both sizes are 32-bit little-endian fields.
constexpr std::uint16_t format_pcm = 1;
constexpr std::uint16_t channels = 1;
constexpr std::uint16_t bits_per_sample = 16;
constexpr std::uint16_t bytes_per_frame = channels * bits_per_sample / 8;
constexpr std::uint32_t fmt_chunk_size = 16;
constexpr long riff_size_at = 4;
constexpr long data_size_at = 40;
constexpr std::uint32_t header_size = 44;
// The RIFF size (everything after its own field) must fit in 32 bits.
constexpr std::uint64_t max_data_bytes = 0xFFFFFFFFull - (header_size - 8);
// Rounds down to whole frames: 4294967259 bytes hold 2147483629 frames, whose RIFF size of
// 4294967294 still fits.
constexpr std::uint64_t max_frames = max_data_bytes / bytes_per_frame;

using Header = std::array<std::uint8_t, header_size>;

// Shifts put the low byte first whatever the host's byte order: 0x1234 becomes 34 12.
void put16(std::uint8_t* at, std::uint16_t v) {
  at[0] = static_cast<std::uint8_t>(v);
  at[1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::uint8_t* at, std::uint32_t v) {
  put16(at, static_cast<std::uint16_t>(v));
  put16(at + 2, static_cast<std::uint16_t>(v >> 16));
}

Header header(std::uint32_t rate, std::uint32_t data_bytes) {
  Header h{};
  std::memcpy(&h[0], "RIFF", 4);
  // Leaves out the 8 bytes of the tag and this field: 1000 frames are 2000 data bytes, giving
  // 2036.
  put32(&h[riff_size_at], header_size - 8 + data_bytes);
  std::memcpy(&h[8], "WAVE", 4);
  std::memcpy(&h[12], "fmt ", 4);
  put32(&h[16], fmt_chunk_size);
  put16(&h[20], format_pcm);
  put16(&h[22], channels);
  put32(&h[24], rate);
  put32(&h[28], rate * bytes_per_frame);
  put16(&h[32], bytes_per_frame);
  put16(&h[34], bits_per_sample);
  std::memcpy(&h[36], "data", 4);
  put32(&h[data_size_at], data_bytes);
  return h;
}

}  // namespace

WavFile::WavFile(const std::string& path, std::uint32_t rate) : rate_(rate) {
  file_ = std::fopen(path.c_str(), "wbe");  // not handed on to a command the program runs
  if (!file_) {
    error_ = std::string("cannot create the WAV file: ") + std::strerror(errno);
    return;
  }
  Header h = header(rate_, 0);
  if (std::fwrite(h.data(), 1, h.size(), file_) != h.size()) failed("cannot write the WAV file");
}

WavFile::~WavFile() { close(); }

bool WavFile::failed(const char* what) {
  // Keeps the first message, so a later failure during close() does not hide the original cause.
  if (error_.empty()) error_ = std::string(what) + ": " + std::strerror(errno);
  broken_ = true;
  return false;
}

bool WavFile::write(std::span<const float> samples) {
  if (!ok()) return false;
  std::array<std::uint8_t, 1024 * bytes_per_frame> buf{};
  while (!samples.empty()) {
    // Tested only while samples remain, so a call that exactly fills the file still succeeds.
    // broken_ stays false, which lets sync() write the final sizes.
    if (frames_ == max_frames) {
      error_ = "the WAV file has reached the format's limit of 4 GiB";
      return false;
    }
    // No term can be zero here, so each pass advances; 2500 samples normally go out as 1024, 1024
    // and 452.
    std::size_t n =
        std::min({samples.size(), buf.size() / bytes_per_frame, static_cast<std::size_t>(max_frames - frames_)});
    for (std::size_t i = 0; i < n; ++i)
      put16(&buf[i * bytes_per_frame], static_cast<std::uint16_t>(to_pcm16(samples[i])));
    std::size_t bytes = n * bytes_per_frame;
    if (std::fwrite(buf.data(), 1, bytes, file_) != bytes) return failed("cannot write the WAV file");
    frames_ += n;
    samples = samples.subspan(n);
  }
  return true;
}

bool WavFile::sync() {
  // A file that is only full still gets the sizes of what it holds.
  if (!file_ || broken_) return false;
  std::uint8_t size[4];
  auto data_bytes = static_cast<std::uint32_t>(frames_ * bytes_per_frame);
  // Both sizes, then back to the end for the samples that follow.
  put32(size, header_size - 8 + data_bytes);
  if (std::fseek(file_, riff_size_at, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file_) != 4)
    return failed("cannot write the WAV header");
  put32(size, data_bytes);
  if (std::fseek(file_, data_size_at, SEEK_SET) != 0 || std::fwrite(size, 1, 4, file_) != 4)
    return failed("cannot write the WAV header");
  // The position is now byte 44, the first sample, so without this seek the next write() would
  // overwrite the start of the audio.
  if (std::fseek(file_, 0, SEEK_END) != 0) return failed("cannot write the WAV header");
  if (std::fflush(file_) != 0) return failed("cannot write the WAV file");
  // False for a full file too, although its header has just been brought up to date.
  return error_.empty();
}

std::vector<std::uint8_t> wav_image(std::span<const float> samples, std::uint32_t rate) {
  const std::size_t frames = static_cast<std::size_t>(std::min<std::uint64_t>(samples.size(), max_frames));
  const Header h = header(rate, static_cast<std::uint32_t>(frames * bytes_per_frame));
  std::vector<std::uint8_t> image(h.begin(), h.end());
  image.resize(header_size + frames * bytes_per_frame);
  for (std::size_t i = 0; i < frames; ++i)
    put16(&image[header_size + i * bytes_per_frame], static_cast<std::uint16_t>(to_pcm16(samples[i])));
  return image;
}

bool WavFile::close() {
  if (!file_) return error_.empty();
  // The result can be dropped because a failure here is already kept in error_.
  sync();
  if (std::fclose(file_) != 0) failed("cannot write the WAV file");
  // fclose ends the stream even when it fails, so the pointer must go either way; a second
  // close(), or the destructor, then only reports.
  file_ = nullptr;
  return error_.empty();
}

}  // namespace platform
