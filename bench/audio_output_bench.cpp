// Measures the sound output on the real clock: how long from wake() with a new
// event to the first sample of that event handed to the device (the output's
// share of the way from a note on the cable to the loudspeaker), and the
// processor an output uses once it has played and gone quiet.
//
//   audio_output_bench             wav: and ALSA's null device (from the bench's own ALSA configuration)
//   audio_output_bench SETTING...  those KEZ_AUDIO values, with this machine's ALSA configuration

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "host/audio/audio_output.h"
#include "util/spsc_queue.h"

namespace {

using platform::AudioOutput;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double period_ms = 1000.0 * AudioOutput::period_frames / AudioOutput::rate;

// Sounds a short tone for each event it is handed, from the first sample of the
// period in which it sees the event, and notes how long after the wake() that
// period was ready for the device. `hold` keeps it sounding between events.
class EventRenderer {
 public:
  void event() { events_.push(Clock::now().time_since_epoch().count()); }
  platform::AudioRender render() {
    return [this](std::span<float> out) { return fill(out); };
  }
  std::atomic<bool> hold{false};
  std::atomic<int> handled{0};
  std::vector<double> latencies_ms() {
    std::lock_guard<std::mutex> g(lock_);
    return latencies_;
  }

 private:
  static constexpr int tone_periods = 20;
  bool fill(std::span<float> out) {
    std::optional<Clock::rep> woken = events_.pop();
    if (woken) left_ = tone_periods;
    for (float& s : out) {
      s = left_ > 0 || hold ? 0.25f * static_cast<float>(std::sin(phase_)) : 0.0f;
      phase_ += 2 * std::numbers::pi * 440 / AudioOutput::rate;
    }
    if (woken) {
      double ms =
          std::chrono::duration<double, std::milli>(Clock::now() - Clock::time_point(Clock::duration(*woken))).count();
      std::lock_guard<std::mutex> g(lock_);
      latencies_.push_back(ms);
      handled.fetch_add(1);
    }
    bool sounding = left_ > 0 || hold;
    if (left_ > 0) --left_;
    return sounding;
  }
  platform::SpscQueue<Clock::rep, 64> events_;
  int left_ = 0;
  double phase_ = 0;
  std::mutex lock_;
  std::vector<double> latencies_;
};

bool wait_handled(EventRenderer& r, int n) {
  Clock::time_point end = Clock::now() + 10s;
  while (r.handled.load() < n && Clock::now() < end) std::this_thread::sleep_for(100us);
  return r.handled.load() >= n;
}

struct Figures {
  double median = 0, max = 0;
  std::size_t n = 0;
};
Figures summary(std::vector<double> v) {
  Figures f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  f.n = v.size();
  f.median = v[v.size() / 2];
  f.max = v.back();
  return f;
}
void print(const char* what, const std::string& setting, const Figures& f) {
  if (f.n == 0) {
    std::printf("  %-34s %-14s no figures (%s)\n", what, setting.c_str(), "no sound");
    return;
  }
  std::printf("  %-34s %-14s median %6.3f ms   max %6.3f ms   (%zu events)\n", what, setting.c_str(), f.median, f.max,
              f.n);
}

std::string failure_of(const AudioOutput& out) {
  std::string f = out.failure();
  return f.empty() ? "" : " [" + f + "]";
}

// Each trial a new output: the first wake starts the thread and opens the device.
Figures first_wake(const std::string& setting, int trials) {
  std::vector<double> all;
  for (int i = 0; i < trials; ++i) {
    EventRenderer r;
    AudioOutput out(setting, r.render());
    r.event();
    out.wake();
    if (!wait_handled(r, 1)) {
      std::printf("  %s: no sound%s\n", setting.c_str(), failure_of(out).c_str());
      return {};
    }
    std::vector<double> l = r.latencies_ms();
    all.insert(all.end(), l.begin(), l.end());
  }
  return summary(all);
}

// One output that plays a short tone, goes quiet, and is woken again.
Figures wake_when_quiet(const std::string& setting, int trials) {
  EventRenderer r;
  AudioOutput out(setting, r.render());
  for (int i = 1; i <= trials; ++i) {
    r.event();
    out.wake();
    if (!wait_handled(r, i)) return {};
    // The tone (20 periods) plays out, then the device's buffer, then quiet.
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(period_ms * 30));
  }
  std::vector<double> l = r.latencies_ms();
  l.erase(l.begin());  // the first wake opened the device
  return summary(l);
}

// While a sound plays, events come at random moments against the period.
Figures while_playing(const std::string& setting, int events) {
  EventRenderer r;
  r.hold = true;
  AudioOutput out(setting, r.render());
  std::mt19937 random(9);
  std::uniform_real_distribution<double> gap_ms(20, 40);
  out.wake();
  std::this_thread::sleep_for(100ms);
  for (int i = 1; i <= events; ++i) {
    r.event();
    out.wake();
    if (!wait_handled(r, i)) return {};
    std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(gap_ms(random)));
  }
  std::printf("  (underruns while playing: %llu)\n", static_cast<unsigned long long>(out.underruns()));
  return summary(r.latencies_ms());
}

double process_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The processor the whole process uses over `span` while the output plays (hold)
// or after it has played and gone quiet.
double processor_share(const std::string& setting, bool playing, std::chrono::seconds span) {
  EventRenderer r;
  r.hold = playing;
  AudioOutput out(setting, r.render());
  r.event();
  out.wake();
  wait_handled(r, 1);
  std::this_thread::sleep_for(1s);  // played and gone quiet (or well into playing)
  double cpu0 = process_seconds();
  Clock::time_point t0 = Clock::now();
  std::this_thread::sleep_for(span);
  double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return 100.0 * (process_seconds() - cpu0) / wall;
}

std::string own_alsa_configuration() {
  char tmpl[] = "/tmp/kez-bench-XXXXXX";
  if (!mkdtemp(tmpl)) return "";
  std::string conf = std::string(tmpl) + "/asound.conf";
  std::ofstream(conf) << "pcm.null { type null }\n";
  setenv("ALSA_CONFIG_PATH", conf.c_str(), 1);
  return tmpl;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> settings;
  std::string scratch;
  if (argc > 1) {
    settings.assign(argv + 1, argv + argc);
  } else {
    scratch = own_alsa_configuration();
    settings = {"wav:" + scratch + "/bench.wav", "null"};
  }
  std::printf("sound output: %u Hz, period %zu frames (%.1f ms), buffer %zu periods (%.1f ms)\n", AudioOutput::rate,
              AudioOutput::period_frames, period_ms, AudioOutput::buffer_periods,
              period_ms * AudioOutput::buffer_periods);
  std::printf("from wake() with a new event to its first sample handed to the device:\n");
  for (const std::string& s : settings) {
    std::string shown = s.rfind("wav:", 0) == 0 ? "wav:FILE" : s;
    print("first wake (starts, opens)", shown, first_wake(s, 20));
    print("wake of an output gone quiet", shown, wake_when_quiet(s, 50));
    // ALSA's null device takes samples as fast as they come: nothing to wait
    // for while playing, so only a paced device has this figure.
    if (s != "null") print("event while a sound plays", shown, while_playing(s, 200));
  }
  std::printf(
      "  (while a sound plays, an event is heard after the %zu periods queued ahead of it as well: up to %.1f ms "
      "more)\n",
      AudioOutput::buffer_periods - 1, period_ms * static_cast<double>(AudioOutput::buffer_periods - 1));
  std::printf("processor of the whole process (%% of one core):\n");
  for (const std::string& s : settings) {
    std::string shown = s.rfind("wav:", 0) == 0 ? "wav:FILE" : s;
    std::printf("  %-34s %-14s %7.3f %%\n", "quiet after playing, over 5 s", shown.c_str(),
                processor_share(s, false, 5s));
    if (s != "null")
      std::printf("  %-34s %-14s %7.3f %%\n", "playing a test tone, over 3 s", shown.c_str(),
                  processor_share(s, true, 3s));
  }
  if (!scratch.empty()) std::system(("rm -rf '" + scratch + "'").c_str());
  return 0;
}
