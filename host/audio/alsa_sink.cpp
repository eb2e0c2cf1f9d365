// The sound output's ALSA device: 16-bit samples at 48 kHz, one channel if the
// device takes one (else the same sample on every channel), opened without
// blocking so that a busy or hung device never holds the audio thread.

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "host/audio/audio_output.h"
#include "host/audio/audio_sink.h"
#include "util/pcm16.h"

namespace platform {

namespace {

// A device that takes nothing for this long is taken for gone.
constexpr std::chrono::seconds stall_limit{2};
constexpr int silent_recovery = 1;  // ALSA is not to print its own word on a recovered underrun
constexpr int exact_rate = 0;

const char* advice = "set KEZ_AUDIO to a device that `aplay -L` lists, to wav:FILE, or to none";

// ALSA prints its complaints on the error stream, where they would land in
// the middle of the editor's screen. On the audio thread they are kept instead;
// the first one since the last look is usually the cause ("cannot find card '0'").
thread_local std::string alsa_said;

void keep_alsa_word(const char*, int, const char*, int, const char* fmt, ...) {
  if (!alsa_said.empty()) return;
  char line[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(line, sizeof line, fmt, args);
  va_end(args);
  alsa_said = line;
}

// For the whole process, set once: the program has no other use for ALSA's words.
void keep_alsa_quiet() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(keep_alsa_word); });
}

std::string alsa_reason(int err) {
  std::string why = alsa_said.empty() ? snd_strerror(err) : alsa_said;
  alsa_said.clear();
  return why;
}

class AlsaSink final : public AudioSink {
 public:
  AlsaSink(std::string name, std::atomic<std::uint64_t>& underruns) : name_(std::move(name)), underruns_(underruns) {
    keep_alsa_quiet();
  }
  ~AlsaSink() override {
    if (pcm_) {
      snd_pcm_drop(pcm_);
      snd_pcm_close(pcm_);
    }
  }

  bool open(std::string& why) override {
    alsa_said.clear();
    int err = snd_pcm_open(&pcm_, name_.c_str(), SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err < 0) {
      pcm_ = nullptr;
      why = "no sound: ALSA cannot open \"" + name_ + "\" (" + alsa_reason(err) + "); " + advice;
      return false;
    }
    if (!configure(why)) {
      why = "no sound: ALSA's \"" + name_ + "\" " + why + "; " + advice;
      return false;
    }
    last_progress_ = std::chrono::steady_clock::now();
    return true;
  }

  Room wait_for_room(std::string& why) override {
    snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_);
    if (avail < 0) return recover(static_cast<int>(avail), why) ? Room::ready : Room::lost;
    if (static_cast<snd_pcm_uframes_t>(avail) >= room_) return progress();
    int ready = snd_pcm_wait(pcm_, static_cast<int>(patience.count()));
    if (ready < 0) return recover(ready, why) ? Room::ready : Room::lost;
    avail = snd_pcm_avail_update(pcm_);
    if (avail < 0) return recover(static_cast<int>(avail), why) ? Room::ready : Room::lost;
    if (static_cast<snd_pcm_uframes_t>(avail) >= room_) return progress();
    if (std::chrono::steady_clock::now() - last_progress_ > stall_limit) {
      why = "the sound stopped: ALSA's \"" + name_ + "\" took nothing more; " + advice;
      return Room::lost;
    }
    return Room::not_yet;
  }

  bool play(std::span<const float> period, std::string& why) override {
    frames_.resize(period.size() * channels_);
    for (std::size_t i = 0; i < period.size(); ++i) {
      std::fill_n(frames_.begin() + static_cast<std::ptrdiff_t>(i * channels_), channels_, to_pcm16(period[i]));
    }
    std::size_t done = 0;
    while (done < period.size()) {
      snd_pcm_sframes_t n = snd_pcm_writei(pcm_, frames_.data() + done * channels_, period.size() - done);
      if (n >= 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n == -EAGAIN) {
        // Room was there a moment ago; the rest goes in as the device frees more.
        if (wait_for_room(why) == Room::lost) return false;
        continue;
      }
      if (!recover(static_cast<int>(n), why)) return false;
    }
    return true;
  }

  void pause() override {
    // Only silence is left in the device: dropped, and ready for the next sound.
    snd_pcm_drop(pcm_);
    snd_pcm_prepare(pcm_);
  }

  bool finish(std::string&) override { return true; }

 private:
  // hw and sw parameters; on failure `why` ends "... does not ...".
  bool configure(std::string& why) {
    snd_pcm_hw_params_t* hw = nullptr;
    snd_pcm_hw_params_alloca(&hw);
    snd_pcm_hw_params_any(pcm_, hw);
    unsigned channels = 1;
    unsigned rate = AudioOutput::rate;
    snd_pcm_uframes_t period = AudioOutput::period_frames;
    snd_pcm_uframes_t buffer = AudioOutput::period_frames * AudioOutput::buffer_periods;
    if (snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0 ||
        snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16) < 0) {
      why = "does not take 16-bit samples (plughw: and default convert them)";
      return false;
    }
    if (snd_pcm_hw_params_set_channels_near(pcm_, hw, &channels) < 0) {
      why = "has no channel count it can agree on";
      return false;
    }
    snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1);
    if (snd_pcm_hw_params_set_rate(pcm_, hw, rate, exact_rate) < 0) {
      why = "does not play 48000 Hz (plughw: and default convert the rate)";
      return false;
    }
    snd_pcm_hw_params_set_period_size_near(pcm_, hw, &period, nullptr);
    snd_pcm_hw_params_set_buffer_size_near(pcm_, hw, &buffer);
    if (int err = snd_pcm_hw_params(pcm_, hw); err < 0) {
      why = "does not take the sound's format (" + alsa_reason(err) + ")";
      return false;
    }
    channels_ = channels;

    // Start as soon as one period is in: from quiet, the first sample of a new
    // sound goes out at once.
    snd_pcm_sw_params_t* sw = nullptr;
    snd_pcm_sw_params_alloca(&sw);
    snd_pcm_sw_params_current(pcm_, sw);
    snd_pcm_sw_params_set_start_threshold(pcm_, sw, room_);
    snd_pcm_sw_params_set_avail_min(pcm_, sw, room_);
    if (int err = snd_pcm_sw_params(pcm_, sw); err < 0) {
      why = "does not take its start settings (" + alsa_reason(err) + ")";
      return false;
    }
    return true;
  }

  Room progress() {
    last_progress_ = std::chrono::steady_clock::now();
    return Room::ready;
  }

  // After an error from the device: an underrun is counted and the device made
  // ready again; what cannot be recovered loses the device.
  bool recover(int err, std::string& why) {
    if (err == -EPIPE) underruns_.fetch_add(1, std::memory_order_relaxed);
    int again = snd_pcm_recover(pcm_, err, silent_recovery);
    if (again < 0) {
      why = "the sound stopped: ALSA's \"" + name_ + "\" failed (" + alsa_reason(again) + "); " + advice;
      return false;
    }
    return true;
  }

  std::string name_;
  std::atomic<std::uint64_t>& underruns_;
  snd_pcm_t* pcm_ = nullptr;
  // The audio thread's period, whatever the device's own turned out to be.
  static constexpr snd_pcm_uframes_t room_ = AudioOutput::period_frames;
  unsigned channels_ = 1;
  std::vector<std::int16_t> frames_;
  std::chrono::steady_clock::time_point last_progress_;
};

}  // namespace

std::unique_ptr<AudioSink> make_alsa_sink(const std::string& pcm, std::atomic<std::uint64_t>& underruns) {
  return std::make_unique<AlsaSink>(pcm, underruns);
}

}  // namespace platform
