// The sound output's WAV file, taking periods at the pace a device of the same
// period and buffer would: the renderer sees its events at the times it would
// on a sound card, so the file holds what would have been heard, when.

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/audio/audio_sink.h"
#include "util/wav_file.h"

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::int64_t frames_held = AudioOutput::period_frames * AudioOutput::buffer_periods;
constexpr std::int64_t nanos_per_second = 1'000'000'000;
const char* advice = "give KEZ_AUDIO=wav: a file on a disk with room, in a folder you can write to, or set it to none";

Clock::duration frames_to_time(std::int64_t frames) {
  return std::chrono::duration_cast<Clock::duration>(
      std::chrono::nanoseconds(frames * nanos_per_second / AudioOutput::rate));
}
std::int64_t time_to_frames(Clock::duration t) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(t).count() * AudioOutput::rate / nanos_per_second;
}

class WavSink final : public AudioSink {
 public:
  WavSink(std::string path, std::atomic<std::uint64_t>& underruns) : path_(std::move(path)), underruns_(underruns) {}

  bool open(std::string& why) override {
    file_.emplace(path_, AudioOutput::rate);
    if (!file_->ok()) {
      why = "no sound: " + file_->error() + "; " + advice;
      return false;
    }
    start_ = Clock::now();
    return true;
  }

  Room wait_for_room(std::string& why) override {
    Clock::time_point now = Clock::now();
    if (paused_) return resume(now, why) ? Room::ready : Room::lost;
    std::int64_t played = time_to_frames(now - start_);
    if (played > written_) {
      // The thread came too late: a device would have run dry here.
      underruns_.fetch_add(1, std::memory_order_relaxed);
      start_ = now - frames_to_time(written_);
      return Room::ready;
    }
    Clock::time_point room_at =
        start_ + frames_to_time(written_ + static_cast<std::int64_t>(AudioOutput::period_frames) - frames_held);
    if (room_at <= now) return Room::ready;
    std::this_thread::sleep_until(std::min(room_at, now + patience));
    return room_at <= now + patience ? Room::ready : Room::not_yet;
  }

  bool play(std::span<const float> period, std::string& why) override {
    if (!file_->write(period)) {
      why = "the sound stopped: " + file_->error() + "; " + advice;
      return false;
    }
    written_ += static_cast<std::int64_t>(period.size());
    // A long sound has a header that tells all but its last second, should
    // the program be killed while it sounds.
    unsynced_ += static_cast<std::int64_t>(period.size());
    if (unsynced_ >= AudioOutput::rate) {
      unsynced_ = 0;
      if (!file_->sync()) {
        why = "the sound stopped: " + file_->error() + "; " + advice;
        return false;
      }
    }
    return true;
  }

  void pause() override {
    // A file that fails here fails its next write too, and says so then or at the finish.
    paused_ = true;
    quiet_from_ = start_ + frames_to_time(written_);
    file_->sync();
    unsynced_ = 0;
  }

  bool finish(std::string& why) override {
    if (file_->close()) return true;
    why = "the WAV file is not whole: " + file_->error() + "; " + advice;
    return false;
  }

 private:
  // The silence since the last sound, shortened to the longest gap kept.
  bool resume(Clock::time_point now, std::string& why) {
    constexpr std::int64_t longest_gap = std::int64_t{AudioOutput::longest_wav_gap_seconds} * AudioOutput::rate;
    std::int64_t gap = std::clamp<std::int64_t>(time_to_frames(now - quiet_from_), 0, longest_gap);
    std::vector<float> silence(AudioOutput::rate);
    for (std::int64_t left = gap; left > 0; left -= static_cast<std::int64_t>(silence.size())) {
      if (!file_->write(
              std::span(silence).first(static_cast<std::size_t>(std::min<std::int64_t>(left, AudioOutput::rate))))) {
        why = "the sound stopped: " + file_->error() + "; " + advice;
        return false;
      }
    }
    paused_ = false;
    start_ = now;
    written_ = 0;
    return true;
  }

  std::string path_;
  std::atomic<std::uint64_t>& underruns_;
  std::optional<WavFile> file_;
  Clock::time_point start_;    // when the first frame since the last pause would have been heard
  std::int64_t written_ = 0;   // frames since then
  std::int64_t unsynced_ = 0;  // frames the header does not count yet
  bool paused_ = false;
  Clock::time_point quiet_from_;  // when the last frame before the pause would have ended
};

}  // namespace

std::unique_ptr<AudioSink> make_wav_sink(const std::string& path, std::atomic<std::uint64_t>& underruns) {
  return std::make_unique<WavSink>(path, underruns);
}

}  // namespace platform
