#pragma once
// Where the audio thread's periods go: a device that takes them at its own
// pace (ALSA), or a WAV file paced as a device would be. Used by the audio
// thread only.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace platform {

class AudioSink {
 public:
  enum class Room { ready, not_yet, lost };
  // How long wait_for_room may take before the thread looks whether it is to end.
  static constexpr std::chrono::milliseconds patience{10};

  virtual ~AudioSink() = default;
  // Makes the device ready to take periods; false and `why` when it cannot.
  virtual bool open(std::string& why) = 0;
  // ready: one more period fits now; not_yet: `patience` passed first; lost:
  // the device is gone (`why`). A device that ran dry is recovered here and
  // counted in the underruns given at construction.
  virtual Room wait_for_room(std::string& why) = 0;
  // Takes one period that wait_for_room made room for; false and `why` when the
  // device is lost.
  virtual bool play(std::span<const float> period, std::string& why) = 0;
  // What the device still holds is silence: drop it and wait for the next play.
  virtual void pause() = 0;
  // Last words before the sink is destroyed: false and `why` for a file that
  // could not be completed.
  virtual bool finish(std::string& why) = 0;
};

std::unique_ptr<AudioSink> make_alsa_sink(const std::string& pcm, std::atomic<std::uint64_t>& underruns);
std::unique_ptr<AudioSink> make_wav_sink(const std::string& path, std::atomic<std::uint64_t>& underruns);

}  // namespace platform
