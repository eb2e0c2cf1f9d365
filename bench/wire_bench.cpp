// How close to the wire the built programs pace their bytes, and how quiet they
// are while they wait, measured as a user's machine runs them: a pseudo-terminal
// poses as the keyboard's MIDI port, and kez has a pseudo-terminal of its own as
// its terminal. Each figure is printed beside its limit (the programmed pacing,
// the wire's time, or the goal where nothing else limits it) and their ratio.
//
//   build/bench/wire_bench [runs]      # each figure the median of its takes in `runs` runs (5)

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/programs/host_process.h"
#include "tests/support/test_pc.h"

namespace {

using test_support::FakeKeyboardPort;
using test_support::HostProcess;
using test_support::HostSetup;
using test_support::now_s;
using test_support::read_file;
using test_support::TerminalProgram;
using test_support::write_file;
using Bytes = std::vector<std::uint8_t>;

constexpr double byte_time = 320e-6;    // 31250 baud, ten bits a byte
constexpr double byte_pause = 1000e-6;  // before each byte of a voice message or a chord bank
constexpr std::size_t voice_bytes = 72;
constexpr std::size_t chord_bytes = 410;
constexpr std::size_t dump_bytes = 13158;
constexpr int start_messages = 6;  // the five banks loaded, then bank 0 as the loop starts
constexpr double chord_closing_pause = 32 * byte_pause;
constexpr double idle_window = 5.0;  // seconds of waiting looked at
constexpr double settle_time = 0.2;  // for a program come to its wait to be asleep in it

void sleep_until(double t) {
  timespec ts{static_cast<time_t>(t), static_cast<long>((t - static_cast<double>(static_cast<time_t>(t))) * 1e9)};
  clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// What the keyboard port received, each read stamped with its time.
struct Cable {
  Bytes bytes;
  std::vector<double> at;
  void take(int fd) {  // once it is readable
    std::uint8_t buf[4096];
    const ssize_t n = read(fd, buf, sizeof buf);
    const double t = now_s();
    for (ssize_t i = 0; i < n; ++i) {
      bytes.push_back(buf[i]);
      at.push_back(t);
    }
  }
};

// Waits on the descriptors, handing each that is readable to its reader, until
// `done` says so or `timeout` seconds pass; false after the timeout.
struct Watch {
  int fd;
  std::function<void()> read;
};
bool watch(const std::vector<Watch>& fds, const std::function<bool()>& done, double timeout) {
  const double end = now_s() + timeout;
  while (!done()) {
    const double left = end - now_s();
    if (left <= 0) return false;
    std::vector<pollfd> p;
    for (const Watch& w : fds) p.push_back({w.fd, POLLIN, 0});
    if (poll(p.data(), p.size(), std::max(1, static_cast<int>(left * 1000))) <= 0) continue;
    for (std::size_t i = 0; i < p.size(); ++i)
      if (p[i].revents & (POLLIN | POLLHUP)) fds[i].read();
  }
  return true;
}

// The processor a process has used (ns, from the scheduler) and how often it
// has gone to sleep of its own accord, which is how often it was woken.
struct Usage {
  double cpu_s = 0;
  long wakeups = 0;
  double at = 0;
};
Usage usage_of(pid_t pid) {
  Usage u;
  u.at = now_s();
  std::ifstream sched("/proc/" + std::to_string(pid) + "/schedstat");
  long long ns = 0;
  sched >> ns;
  u.cpu_s = static_cast<double>(ns) / 1e9;
  const std::string switches = test_support::proc_status(pid, "voluntary_ctxt_switches");
  if (!switches.empty()) u.wakeups = std::stol(switches);
  return u;
}
struct Quiet {
  double share = 0;  // of one core
  double wakeups_per_s = 0;
};
Quiet between(const Usage& a, const Usage& b) {
  const double wall = b.at - a.at;
  return {(b.cpu_s - a.cpu_s) / wall, static_cast<double>(b.wakeups - a.wakeups) / wall};
}

int pidfd_of(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

std::string scratch;
std::string path(const std::string& name) { return scratch + "/" + name; }

std::vector<std::string> env_for(const FakeKeyboardPort& port) {
  return {"KEZ_MIDI=" + port.device(), "XDG_STATE_HOME=" + path("state"), "XDG_CONFIG_HOME=" + path("config"),
          "TERM=xterm-256color", "LC_ALL=C.UTF-8"};
}

Bytes dump_image() {
  Bytes d(dump_bytes);
  for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>((i * 7 + i / 300) & 0x7F);
  d[0] = 0xF0;
  d.back() = 0xF7;
  return d;
}

// ------------------------------------------------------------------- figures

struct Figures {
  std::vector<double> start_to_prompt, start_first_byte, spread, edit_to_byte, key_answer, midi_answer, chord_send,
      chord_whole, chord_close, receive_share, receive_time, transmit, dump_key_answer;
  std::vector<double> host_wake;
  std::vector<double> kez_idle_share, kez_idle_wakeups, dump_idle_share, dump_idle_wakeups;
  long bytes_lost = 0;
  int frame_late = 0;  // runs in which the first byte went out before the form's frame showed
  int failures = 0;
};

void fail(Figures& f, const char* what) {
  std::fprintf(stderr, "wire_bench: %s\n", what);
  ++f.failures;
}

// kez bank.kez: the start-up; then, when `all` says so, ten edits, the wait at
// "Enter:" and a key's answer.
void run_kez(Figures& f, bool all) {
  FakeKeyboardPort port;
  const double started = now_s();
  TerminalProgram kez(KEZ_PATH, {"bank.kez"}, env_for(port), scratch);
  Cable cable;
  std::string screen;
  double frame_at = 0, prompt_at = 0;
  auto read_screen = [&] {
    char buf[8192];
    const ssize_t n = read(kez.master(), buf, sizeof buf);
    if (n <= 0) return;
    screen.append(buf, static_cast<std::size_t>(n));
    if (!frame_at && screen.find("ENVELOPE") != std::string::npos) frame_at = now_s();
    if (!prompt_at && screen.find("Enter:") != std::string::npos) prompt_at = now_s();
  };
  const std::vector<Watch> both{{kez.master(), read_screen}, {port.fd(), [&] { cable.take(port.fd()); }}};
  if (!watch(
          both, [&] { return prompt_at != 0 && cable.bytes.size() >= start_messages * (voice_bytes + 2); }, 10)) {
    fail(f, "kez did not come to \"Enter:\"");
    return;
  }
  f.start_to_prompt.push_back(prompt_at - started);
  f.start_first_byte.push_back(cable.at.front() - started);
  if (!frame_at || frame_at > cable.at.front()) ++f.frame_late;
  if (!all) {
    kez.type("99y\r");
    if (kez.wait(5000) != 0) fail(f, "kez did not end with status 0");
    return;
  }

  // Edits of field 01, the modulator's attack: a value typed, then steps of it,
  // each sent at once; the moment is that of the key that ends the edit.
  for (int edit = 0; edit < 10; ++edit) {
    if (edit == 0) {
      kez.type("01");
      if (!watch(
              both, [&] { return screen.find("between") != std::string::npos; }, 5))
        return fail(f, "field 01 asked for no value");
    }
    cable = Cable{};
    const char* key = edit == 0 ? "30\r" : edit % 2 ? "+" : "-";
    const double typed = now_s();
    kez.type(key);
    if (!watch(
            both, [&] { return cable.bytes.size() >= voice_bytes + 2; }, 5))
      return fail(f, "an edit sent no voice");
    watch(
        both, [] { return false; }, 0.05);  // the form's update, and nothing more on the cable
    f.edit_to_byte.push_back(cable.at.front() - typed);
    f.spread.push_back(cable.at[voice_bytes - 1] - cable.at.front());
  }

  watch(
      both, [] { return false; }, settle_time);  // asleep by now
  const Usage a = usage_of(kez.pid());
  watch(
      both, [] { return false; }, idle_window);
  const Quiet q = between(a, usage_of(kez.pid()));
  f.kez_idle_share.push_back(q.share);
  f.kez_idle_wakeups.push_back(q.wakeups_per_s);

  // Keys at "Enter:", each after the editor has gone back to sleep: a digit
  // echoed on the form, Backspace taking it away, and so on.
  for (const char* key : {"1", "\x7f", "1", "\x7f", "9"}) {
    watch(
        both, [] { return false; }, settle_time);
    const std::size_t shown = screen.size();
    const double typed = now_s();
    kez.type(key);
    if (watch(
            both, [&] { return screen.size() > shown; }, 2))
      f.key_answer.push_back(now_s() - typed);
  }
  kez.type("9y\r");  // 99, EXIT
  if (kez.wait(5000) != 0) fail(f, "kez did not end with status 0");
}

// kezacc: the chord bank's send on the cable, and from its last byte to the
// program's end (the closing pause, then the card's close).
void run_kezacc(Figures& f) {
  FakeKeyboardPort port;
  HostProcess kezacc(KEZACC_PATH, {"song.chd"}, env_for(port), scratch);
  const int end_fd = pidfd_of(kezacc.pid());
  Cable cable;
  double ended = 0;
  const std::vector<Watch> both{{port.fd(), [&] { cable.take(port.fd()); }}, {end_fd, [&] { ended = now_s(); }}};
  const bool ok = watch(
      both, [&] { return ended != 0; }, 10);
  close(end_fd);
  watch(
      {both.front()}, [] { return false; }, 0.01);  // anything still on its way
  if (!ok || kezacc.wait(1000) != 0 || cable.bytes.size() != chord_bytes)
    return fail(f, "kezacc did not send its bank");
  f.chord_whole.push_back(ended - cable.at.front());
  f.chord_send.push_back(cable.at.back() - cable.at.front());
  f.chord_close.push_back(ended - cable.at.back());
}

// kezdump with its output on a pipe, started and come to its wait for a dump.
struct WaitingKezdump {
  FakeKeyboardPort port;
  std::unique_ptr<HostProcess> process;
  std::string out;
  std::vector<Watch> output;
  explicit WaitingKezdump(const std::string& file) {
    HostSetup setup;
    setup.output_pipe = true;
    process =
        std::make_unique<HostProcess>(KEZDUMP_PATH, std::vector<std::string>{file}, env_for(port), scratch, setup);
    output = {{process->output_pipe(), [this] {
                 char buf[512];
                 const ssize_t n = read(process->output_pipe(), buf, sizeof buf);
                 if (n > 0) out.append(buf, static_cast<std::size_t>(n));
               }}};
  }
  bool says(const char* text, double timeout) {
    return watch(
        output, [&] { return out.find(text) != std::string::npos; }, timeout);
  }
};

// kezdump waiting for a dump, and the dump coming in at the wire rate, one byte
// at a time as from a serial cable.
void run_kezdump_receive(Figures& f) {
  WaitingKezdump kezdump("in.all");
  if (!kezdump.says("abort)", 10)) return fail(f, "kezdump did not wait for the dump");
  const pid_t pid = kezdump.process->pid();
  watch(
      kezdump.output, [] { return false; }, settle_time);  // asleep by now
  const Usage a = usage_of(pid);
  sleep_until(a.at + idle_window);
  const Quiet q = between(a, usage_of(pid));
  f.dump_idle_share.push_back(q.share);
  f.dump_idle_wakeups.push_back(q.wakeups_per_s);

  const Bytes dump = dump_image();
  const double start = now_s();
  kezdump.port.send({dump[0]});
  kezdump.says("Receiving", 2);
  const Usage b = usage_of(pid);
  for (std::size_t i = 1; i < dump.size(); ++i) {
    sleep_until(start + static_cast<double>(i) * byte_time);
    kezdump.port.send({dump[i]});
  }
  f.receive_share.push_back(between(b, usage_of(pid)).share);
  kezdump.says("done", 10);
  f.receive_time.push_back(now_s() - start);
  if (kezdump.process->wait(5000) != 0) fail(f, "kezdump did not end with status 0");
  const Bytes got = read_file(path("in.all"));
  long lost = static_cast<long>(dump.size()) - static_cast<long>(got.size());
  for (std::size_t i = 0; i < std::min(got.size(), dump.size()); ++i) lost += got[i] != dump[i];
  f.bytes_lost += lost;
}

// kezdump waiting, and a key pressed ("Aborted"), or a dump's first byte
// ("Receiving", then a key ends the dump there).
void run_kezdump_answers(Figures& f) {
  for (int k = 0; k < 6; ++k) {
    const bool key = k % 2 == 0;
    WaitingKezdump kezdump("none.all");
    if (!kezdump.says("abort)", 10)) return fail(f, "kezdump did not wait for the dump");
    watch(
        kezdump.output, [] { return false; }, settle_time);  // asleep by now
    const double sent = now_s();
    if (key) {
      kezdump.process->press_key(' ');
      if (kezdump.says("Aborted", 2)) f.dump_key_answer.push_back(now_s() - sent);
    } else {
      kezdump.port.send({0xF0});
      if (kezdump.says("Receiving", 2)) f.midi_answer.push_back(now_s() - sent);
      kezdump.process->press_key(' ');
    }
    kezdump.process->wait(5000);
  }
}

// The host itself: how soon a process asleep on a pipe runs again once a byte
// is written to it. No program can answer sooner than it is woken.
void run_host_wake(Figures& f) {
  for (int k = 0; k < 5; ++k) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return fail(f, "no pipe");
    const pid_t child = fork();
    if (child == 0) {
      pollfd p{to_child[0], POLLIN, 0};
      char c = 0;
      if (poll(&p, 1, 10'000) == 1 && read(to_child[0], &c, 1) == 1 && write(from_child[1], &c, 1) == 1) _exit(0);
      _exit(1);
    }
    sleep_until(now_s() + settle_time);
    const double written = now_s();
    char c = 'k';
    if (write(to_child[1], &c, 1) == 1 && read(from_child[0], &c, 1) == 1) f.host_wake.push_back(now_s() - written);
    waitpid(child, nullptr, 0);
    for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
  }
}

// kezdump /t of a full dump, first to last byte on the cable.
void run_kezdump_transmit(Figures& f) {
  FakeKeyboardPort port;
  write_file(path("out.all"), dump_image());
  HostProcess kezdump(KEZDUMP_PATH, {"/t", "out.all"}, env_for(port), scratch);
  std::vector<double> at;
  const Bytes got = port.read_until_quiet(1000, &at);
  kezdump.wait(5000);
  if (got != dump_image()) return fail(f, "kezdump /t did not send the file");
  f.transmit.push_back(at.back() - at.front());
}

// ------------------------------------------------------------------- the table

// The host's load over the last 1, 5 and 15 minutes: the machine is shared.
std::string load_average() {
  std::ifstream l("/proc/loadavg");
  std::string one, five, fifteen;
  l >> one >> five >> fifteen;
  return one + " " + five + " " + fifteen;
}

void row(const char* figure, double measured, const char* unit, double limit, const char* limit_text,
         const char* goal) {
  const double scale = std::string(unit) == "ms" ? 1e3 : std::string(unit) == "%" ? 100 : 1;
  char m[32], l[48];
  std::snprintf(m, sizeof m, "%.2f %s", measured * scale, unit);
  std::snprintf(l, sizeof l, "%.2f %s %s", limit * scale, unit, limit_text);
  std::printf("%-44s %12s  %-26s %7.3f  %s\n", figure, m, l, limit > 0 ? measured / limit : 0.0, goal);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  scratch = test_support::make_scratch_dir();
  write_file(path("bank.kez"), read_file(KEZ_EXAMPLES_DIR "/demo.kez"));
  write_file(path("song.chd"), read_file(KEZ_EXAMPLES_DIR "/blues.chd"));
  const std::string load_before = load_average();
  Figures f;
  for (int r = 0; r < runs; ++r) {
    // The short figures are taken a few times a run, so that a moment in which
    // the host did not run the program weighs as little as it should.
    for (int k = 0; k < 3; ++k) run_kez(f, k == 0);
    for (int k = 0; k < 5; ++k) run_kezacc(f);
    run_kezdump_receive(f);
    run_kezdump_answers(f);
    run_kezdump_transmit(f);
    run_host_wake(f);
  }
  test_support::remove_dir(scratch);

  std::printf(
      "%d runs (kez's start-up 3, kezacc 5, kez's keys 5, kezdump's key and MIDI byte 3 times each), medians; %ld "
      "processors, load average %s before,"
      " %s after\n\n",
      runs, sysconf(_SC_NPROCESSORS_ONLN), load_before.c_str(), load_average().c_str());
  std::printf("%-44s %12s  %-26s %7s  %s\n", "figure", "measured", "limit", "ratio", "goal");
  const double voice_pacing = (voice_bytes - 1) * byte_pause;
  row("voice message, first to last of 72 bytes", median(f.spread), "ms", voice_pacing, "paced", "<= 1.02");
  // Each voice's 72 paced bytes; its program change goes on the wire during the
  // next voice's first pause, the last one's after it.
  row("kez bank.kez, start to \"Enter:\"", median(f.start_to_prompt), "ms",
      start_messages * voice_bytes * byte_pause + 2 * byte_time, "paced (6 voices)", "<= 1.10");
  std::printf("%-44s %12s\n", "  the form's frame before the first byte", f.frame_late ? "NO" : "yes");
  std::printf("%-44s %12.2f ms\n", "  start to the first byte on the cable", median(f.start_first_byte) * 1e3);
  // From the first byte's arrival: 409 pauses less that byte's own wire time, then the closing pause.
  row("kezacc chord bank, first byte to the end", median(f.chord_whole), "ms",
      (chord_bytes - 1) * byte_pause - byte_time + chord_closing_pause, "paced + closing", "<= 1.02");
  row("  first to last of its 410 bytes", median(f.chord_send), "ms", (chord_bytes - 1) * byte_pause, "paced", "");
  row("  last byte to the program's end", median(f.chord_close), "ms", chord_closing_pause, "closing pause", "");
  row("kezdump receive at the wire rate: processor", median(f.receive_share), "%", 0.02, "goal", "< 2 %");
  row("  the receive, first byte to \"done\"", median(f.receive_time), "s", (dump_bytes - 1) * byte_time, "wire", "");
  std::printf("%-44s %12ld\n", "  bytes lost", f.bytes_lost);
  row("kez at \"Enter:\": processor", median(f.kez_idle_share), "%", 0.001, "goal", "< 0.1 %");
  row("  wake-ups a second", median(f.kez_idle_wakeups), "", 10, "goal", "<= 10");
  row("  a key answered (its echo shown)", median(f.key_answer), "ms", 0.002, "goal", "<= 2 ms");
  row("kezdump waiting for a dump: processor", median(f.dump_idle_share), "%", 0.001, "goal", "< 0.1 %");
  row("  wake-ups a second", median(f.dump_idle_wakeups), "", 10, "goal", "<= 10");
  row("  a MIDI byte answered (\"Receiving\")", median(f.midi_answer), "ms", 0.002, "goal", "<= 2 ms");
  row("  a key answered (\"Aborted\")", median(f.dump_key_answer), "ms", 0.002, "goal", "<= 2 ms");
  std::printf("%-44s %9.2f ms  (no program answers sooner than it is woken)\n",
              "  the host waking a process asleep on a pipe", median(f.host_wake) * 1e3);
  row("kezdump /t of a full dump", median(f.transmit), "s", (dump_bytes - 1) * byte_time, "wire",
      "unchanged (BIOS ticks)");
  row("edit -> first byte on the cable", median(f.edit_to_byte), "ms", byte_pause + byte_time, "pause + wire", "");
  if (f.failures) std::printf("\n%d measurements failed (see above)\n", f.failures);
  return f.failures ? 1 : 0;
}
