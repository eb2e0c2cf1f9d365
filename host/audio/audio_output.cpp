#include "host/audio/audio_output.h"

#include <pthread.h>
#include <signal.h>

#include <array>
#include <optional>
#include <system_error>
#include <utility>

#include "host/audio/audio_sink.h"
#include "host/settings.h"

namespace platform {

AudioOutput::AudioOutput(std::string setting, AudioRender render)
    : setting_(std::move(setting)), render_(std::move(render)) {
  std::optional<AudioSetting> s = parse_audio_setting(setting_);
  if (!s) {
    failure_ = "no sound: no file is named after wav:; give wav:FILE, an ALSA device, or none";
    stopped_ = true;
  } else if (s->kind == AudioKind::none || !render_) {
    stopped_ = true;
  }
}

AudioOutput::~AudioOutput() { stop(); }

void AudioOutput::wake() {
  if (stopped_) return;
  if (!thread_.joinable()) {
    // The first sound: the thread opens the device and renders at once. It
    // takes no signals: a stop signal must reach the program's own thread,
    // which may be waiting for it.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread(&AudioOutput::run, this);
    } catch (const std::system_error& e) {
      fail(std::string("no sound: no thread could be started for it (") + e.what() + ")");
      stopped_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return;
  }
  wakes_.fetch_add(1, std::memory_order_release);
  wakes_.notify_one();
}

void AudioOutput::stop() {
  stopped_ = true;
  if (!thread_.joinable()) return;
  quit_.store(true, std::memory_order_release);
  wakes_.fetch_add(1, std::memory_order_release);
  wakes_.notify_one();
  thread_.join();
}

std::string AudioOutput::failure() const {
  std::lock_guard<std::mutex> hold(failure_lock_);
  return failure_;
}

void AudioOutput::fail(const std::string& why) {
  std::lock_guard<std::mutex> hold(failure_lock_);
  if (failure_.empty()) failure_ = why;  // the first failure is the cause
}

void AudioOutput::run() {
  AudioSetting s = *parse_audio_setting(setting_);
  std::unique_ptr<AudioSink> sink =
      s.kind == AudioKind::wav ? make_wav_sink(s.name, underruns_) : make_alsa_sink(s.name, underruns_);
  std::string why;
  if (!sink->open(why)) {
    fail(why);
    return;
  }
  std::uint32_t seen = wakes_.load(std::memory_order_acquire);
  while (play_until_quiet(*sink, seen) && !quit_.load(std::memory_order_acquire)) {
    // Asleep until a wake that came after the last period was rendered; one
    // that came before it was rendered with it. stop() wakes it too.
    wakes_.wait(seen, std::memory_order_acquire);
    if (quit_.load(std::memory_order_acquire)) break;
  }
  if (!sink->finish(why)) fail(why);
}

bool AudioOutput::play_until_quiet(AudioSink& sink, std::uint32_t& seen) {
  std::array<float, period_frames> period{};
  std::string why;
  // After the renderer has gone quiet, the periods that the device still holds
  // play out before it pauses: only silence is dropped.
  std::size_t quiet_periods = 0;
  while (quiet_periods <= buffer_periods) {
    if (quit_.load(std::memory_order_acquire)) return true;
    AudioSink::Room room = sink.wait_for_room(why);
    if (room == AudioSink::Room::not_yet) continue;
    if (room == AudioSink::Room::lost) {
      fail(why);
      return false;
    }
    seen = wakes_.load(std::memory_order_acquire);
    bool sounding = render_(period);
    if (!sink.play(period, why)) {
      fail(why);
      return false;
    }
    quiet_periods = sounding ? 0 : quiet_periods + 1;
  }
  sink.pause();
  return true;
}

}  // namespace platform
