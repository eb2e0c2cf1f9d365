#pragma once
// A renderer for the sound output's tests and benchmarks: plays the tones it is
// handed, one after the other, each a sine from phase 0 starting at the first
// sample of the period after it was queued; silent (and false) in between.
// Notes the steady clock at the start of the render call that began a tone.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <optional>
#include <span>
#include <thread>

#include "host/audio/audio_output.h"
#include "util/spsc_queue.h"

namespace test_support {

class ToneRenderer {
 public:
  struct Tone {
    double frequency = 440;
    std::uint64_t frames = 0;  // endless when `endless`
    bool endless = false;
    std::chrono::milliseconds stall{0};  // the render call that starts the tone sleeps this long first
  };
  using Clock = std::chrono::steady_clock;

  bool queue(const Tone& t) { return queue_.push(t); }
  platform::AudioRender render() {
    return [this](std::span<float> out) { return fill(out); };
  }

  // From any thread.
  std::uint64_t calls() const { return calls_.load(std::memory_order_acquire); }
  std::uint64_t tones_started() const { return started_.load(std::memory_order_acquire); }
  // When the render call that began the last tone began, and when it returned.
  Clock::time_point last_start_began() const {
    return Clock::time_point(Clock::duration(began_.load(std::memory_order_acquire)));
  }
  Clock::time_point last_start_ended() const {
    return Clock::time_point(Clock::duration(ended_.load(std::memory_order_acquire)));
  }
  bool sounding() const { return sounding_.load(std::memory_order_acquire); }

  // Waits until a tone is done and no render call has come for `settle`;
  // false when that has not happened by `patience`.
  bool wait_until_quiet(std::chrono::milliseconds settle = std::chrono::milliseconds(200),
                        std::chrono::seconds patience = std::chrono::seconds(20)) const {
    Clock::time_point end = Clock::now() + patience;
    std::uint64_t seen = calls();
    Clock::time_point still_since = Clock::now();
    while (Clock::now() < end) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      std::uint64_t now_calls = calls();
      if (now_calls != seen || sounding()) {
        seen = now_calls;
        still_since = Clock::now();
      } else if (Clock::now() - still_since >= settle) {
        return true;
      }
    }
    return false;
  }

 private:
  bool fill(std::span<float> out) {
    Clock::time_point began = Clock::now();
    bool starts = false;
    if (!playing_) {
      if (std::optional<Tone> t = queue_.pop()) {
        tone_ = *t;
        done_ = 0;
        playing_ = true;
        starts = true;
        if (tone_.stall.count() > 0) std::this_thread::sleep_for(tone_.stall);
      }
    }
    bool sounded = false;
    for (float& s : out) {
      if (playing_ && (tone_.endless || done_ < tone_.frames)) {
        s = level * static_cast<float>(std::sin(2 * std::numbers::pi * tone_.frequency * static_cast<double>(done_) /
                                                platform::AudioOutput::rate));
        ++done_;
        sounded = true;
      } else {
        s = 0;
        playing_ = false;
      }
    }
    if (playing_ && !tone_.endless && done_ >= tone_.frames) playing_ = false;
    if (starts) {
      began_.store(began.time_since_epoch().count(), std::memory_order_release);
      ended_.store(Clock::now().time_since_epoch().count(), std::memory_order_release);
      started_.fetch_add(1, std::memory_order_release);
    }
    sounding_.store(playing_, std::memory_order_release);
    calls_.fetch_add(1, std::memory_order_release);
    return sounded;
  }

  static constexpr float level = 0.5f;
  platform::SpscQueue<Tone, 16> queue_;
  Tone tone_;
  std::uint64_t done_ = 0;
  bool playing_ = false;
  std::atomic<std::uint64_t> calls_{0}, started_{0};
  std::atomic<Clock::rep> began_{0}, ended_{0};
  std::atomic<bool> sounding_{false};
};

}  // namespace test_support
