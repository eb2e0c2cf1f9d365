// Measures kezdump on the real clock: the processor it uses while a dump arrives
// at the wire rate and while it waits for one, and how long a paced transmit
// takes against the wire time.

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dump/dump_image.h"
#include "dump/kezdump_main.h"
#include "platform/machine.h"
#include "platform/mpu401_card.h"
#include "platform/program.h"
#include "tests/dump/dump_fixture.h"
#include "tests/support/test_pc.h"

namespace {

using platform::Micros;

double seconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// A machine running on the real clock, so the program's waits take real time. The members' order
// matters: the card is given the peer's address, and the scope, card and keys are built on the
// machine, so each is constructed after what it uses and destroyed before it.
struct RealPc {
  test_support::ScriptedPeer peer;
  platform::Machine machine{std::make_unique<platform::RealClock>()};
  platform::MachineScope scope{machine};
  platform::Mpu401Card card{machine, {}, &peer};
  test_support::KeyScript keys{machine};
  RealPc() {
    machine.attach(card);
    machine.attach(keys);
    // Text written to machine.out goes to a temporary file, which vanishes when the destructor
    // closes it, and stays out of the printed figures.
    machine.out = std::tmpfile();
  }
  ~RealPc() { std::fclose(machine.out); }
  // The pointers in argv point into the strings of args, which is a copy owned by this call and
  // must not change once they are taken.
  int run(std::vector<std::string> args) {
    args.insert(args.begin(), "kezdump");
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    return platform::run_program(kezdump_main, static_cast<int>(argv.size()), argv.data());
  }
};

// Laid out as the keyboard's own, which kezdump checks before it keeps one.
std::vector<std::uint8_t> dump_stream() { return dump_fixture::keyboard_dump(); }

void receive() {
  RealPc pc;
  std::vector<std::uint8_t> d = dump_stream();
  // The first byte is due 100 ms from now, so the measured time includes that lead as well as the
  // dump itself.
  pc.peer.send_at(pc.machine.now() + 100'000, d);
  // The processor clock counts every thread of the process, so the simulated card and peer are
  // charged along with kezdump.
  double wall = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  int status = pc.run({"bench.all"});
  wall = seconds(CLOCK_MONOTONIC) - wall;
  cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  std::ifstream f("bench.all", std::ios::binary);
  std::vector<std::uint8_t> got{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  // A file that was never written reads as empty and so counts as lost bytes.
  std::printf("receive a full dump at the wire rate: %s, %.2f s, processor %.2f %% of a core (goal < 5 %%)\n",
              status == 0 && got == d ? "every byte kept" : "BYTES LOST", wall, 100 * cpu / wall);
  std::remove("bench.all");
}

void transmit() {
  RealPc pc;
  std::vector<std::uint8_t> d = dump_stream();
  {
    // The inner block closes the stream, which flushes the file before kezdump opens it.
    std::ofstream f("bench.all", std::ios::binary);
    f.write(reinterpret_cast<const char*>(d.data()), static_cast<std::streamsize>(d.size()));
  }
  pc.run({"/t", "bench.all"});
  const auto& rx = pc.peer.received;
  // First to last byte spans one gap fewer than there are bytes, while the wire time below counts
  // every byte; over a full dump the difference is negligible.
  double took = rx.size() > 1 ? static_cast<double>(rx.back().at - rx.front().at) / 1e6 : 0;
  double wire = static_cast<double>(d.size() * platform::midi_wire::byte_time) / 1e6;
  // Starts at the largest value so that the first gap replaces it.
  Micros closest = ~Micros{0};
  for (std::size_t i = 1; i < rx.size(); ++i) closest = std::min(closest, rx[i].at - rx[i - 1].at);
  std::printf(
      "transmit 13158 bytes: %zu bytes sent in %.2f s, %.2f times the wire time of %.2f s (goal < 1.5); "
      "closest two bytes %llu us apart (wire: %llu)\n",
      rx.size(), took, took / wire, wire, static_cast<unsigned long long>(closest),
      static_cast<unsigned long long>(platform::midi_wire::byte_time));
  std::remove("bench.all");
}

void wait_for_dump() {
  RealPc pc;
  constexpr Micros wait = 3'000'000;
  // No dump is scheduled here; the key press after 3 s ends the wait. One percent of that is 30 ms
  // of processor time, start-up included.
  pc.keys.press_at(pc.machine.now() + wait, platform::char_key(' '));
  double wall = seconds(CLOCK_MONOTONIC), cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  pc.run({"bench.all"});
  wall = seconds(CLOCK_MONOTONIC) - wall;
  cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  std::printf("waiting at \"Start bulk data dump\" for %.1f s: processor %.2f %% of a core (goal < 1 %%)\n", wall,
              100 * cpu / wall);
}

}  // namespace

int main() {
  // The runs use relative file names, hence the move into a scratch directory. rmdir takes only an
  // empty directory, so receive() and transmit() each delete bench.all.
  char tmpl[] = "/tmp/kezdump-bench-XXXXXX";
  if (!mkdtemp(tmpl) || chdir(tmpl) != 0) return 1;
  wait_for_dump();
  receive();
  transmit();
  if (chdir("/") == 0) rmdir(tmpl);
  return 0;
}
