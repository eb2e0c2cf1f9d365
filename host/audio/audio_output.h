#pragma once
// The host's sound output: a thread of its own that asks a renderer for one
// period of mono samples at a time and hands them to the sound device named by
// KEZ_AUDIO, so that the machine's single thread never waits for sound.
//
//   default      ALSA's default PCM (desktops route it to PipeWire or PulseAudio)
//   NAME         any other ALSA PCM (hw:1,0, plughw:CARD=Headset, a name from `aplay -L`)
//   wav:PATH     what would be played, written to a WAV file in real time
//   none         no sound at all
//
// Nothing is opened, and no thread runs, until the first wake(). The renderer
// gives false when nothing sounds any more; once the device has played out what
// it holds, the output then stops (no wake-ups, no device writes) until the next
// wake(). A device that cannot be opened, or that fails later, means silence:
// failure() says why, once, and the program runs on.
//
// Period and buffer: 256 frames a period (5.3 ms at 48 kHz), three periods in
// the device (16 ms). An event queued while sound plays is rendered within a
// period and heard after at most the two periods queued ahead of it; an event
// that wakes a quiet output is rendered at once and heard at once.
//
// A wav: file starts with the first sound. A silence between two sounds is
// written when the next sound begins, as long as it lasted but at most
// `longest_wav_gap`: a test can place sounds in time, and a program left open
// for hours with now and then a note makes a file of its notes, not of hours of
// zeros. The header is brought up to date each time the output goes quiet, so
// the file can be read while the program still runs.
//
// Beside the agreed interface: stop(), so that a program can end the thread
// and then read failure() with nothing left to come.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>

namespace platform {

// Called on the audio thread: fills `mono` with samples in [-1, 1] at
// AudioOutput::rate and gives false when nothing sounds any more.
using AudioRender = std::function<bool(std::span<float> mono)>;

class AudioSink;

class AudioOutput {
 public:
  static constexpr std::uint32_t rate = 48000;
  static constexpr std::size_t period_frames = 256;
  static constexpr std::size_t buffer_periods = 3;
  static constexpr int longest_wav_gap_seconds = 10;

  // `setting` is a KEZ_AUDIO value. Opens nothing yet.
  AudioOutput(std::string setting, AudioRender render);
  ~AudioOutput();  // stop()
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // Something new is queued for the renderer. From the one thread that feeds
  // the renderer; never blocks. The first wake starts the thread, which opens
  // the device.
  void wake();
  // Ends the thread within a period or two, dropping what the device still
  // holds; later wakes do nothing.
  void stop();

  // Why there is no sound, or "" while there is (or nothing was tried yet).
  std::string failure() const;
  // Periods the device ran dry before the next was there; each was recovered.
  std::uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }

 private:
  void run();
  bool play_until_quiet(AudioSink& sink, std::uint32_t& seen);  // false when the device is lost
  void fail(const std::string& why);

  std::string setting_;
  AudioRender render_;
  std::atomic<std::uint32_t> wakes_{0};
  std::atomic<bool> quit_{false};
  std::atomic<std::uint64_t> underruns_{0};
  bool stopped_ = false;
  mutable std::mutex failure_lock_;
  std::string failure_;
  std::thread thread_;
};

}  // namespace platform
