// How much processor the instrument costs: taking a full dump from the cable
// (memory only, and with its state file written after every message), a voice
// edit and a look at the memory with the file shared, and a program on a
// real-time machine taking the instrument's dump at the wire rate. And how
// long after an edit's last byte on the cable the audition goes to the sound
// output, on a real-time machine (the output's own share is audio_output_bench's).

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "instrument/virtual_instrument.h"
#include "platform/clock.h"
#include "platform/machine.h"
#include "platform/mpu401_card.h"
#include "platform/mpu401_protocol.h"
#include "test_util.h"

namespace {

using instrument::VirtualInstrument;
using platform::midi_wire::byte_time;

double seconds(clockid_t id) {
  timespec ts{};
  clock_gettime(id, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void receive_full_dump(const char* what, const std::string& state_path) {
  // A dump that differs from the initial memory in every message, so that
  // every message is a change to store.
  instrument::DumpImage dump = instrument::initial_memory();
  for (const instrument::Section& s : instrument::sections)
    for (std::size_t n = 0; n < s.slots; ++n) {
      std::vector<std::uint8_t> data(instrument::sysex::data_bytes(s.message_bytes), 0x5A);
      data[0] = static_cast<std::uint8_t>(n);
      instrument::frame_message(s.type, data, std::span(dump).subspan(s.offset + n * s.message_bytes, s.message_bytes));
    }
  VirtualInstrument inst(state_path);
  std::string error;
  if (!inst.load(error)) std::fprintf(stderr, "load: %s\n", error.c_str());

  double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  double wall = seconds(CLOCK_MONOTONIC);
  platform::Micros at = 0;
  for (std::uint8_t b : dump) inst.receive(b, at += byte_time);
  cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  wall = seconds(CLOCK_MONOTONIC) - wall;
  std::printf("%-40s %8.3f ms processor %8.3f ms wall, for %.2f s on the wire (%.4f%%)\n", what, cpu * 1e3, wall * 1e3,
              static_cast<double>(at) / 1e6, 100.0 * cpu / (static_cast<double>(at) / 1e6));
}

// One voice edit after another, as the editor sends them: each takes the lock,
// reads the file and replaces it.
void voice_edits(const std::string& state_path) {
  VirtualInstrument inst(state_path);
  std::string error;
  if (!inst.load(error)) std::fprintf(stderr, "load: %s\n", error.c_str());
  constexpr int edits = 100;
  const instrument::Section& voices = instrument::voice_section;
  std::vector<std::uint8_t> data(instrument::sysex::data_bytes(voices.message_bytes), 0x10);
  data[0] = 0;  // bank 1
  std::vector<std::uint8_t> message(voices.message_bytes);
  double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  double wall = seconds(CLOCK_MONOTONIC);
  platform::Micros at = 0;
  for (int n = 0; n < edits; ++n) {
    data[1] = static_cast<std::uint8_t>(n & 0x7F);  // a new value each time
    instrument::frame_message(voices.type, data, message);
    for (std::uint8_t b : message) inst.receive(b, at += byte_time);
  }
  cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  wall = seconds(CLOCK_MONOTONIC) - wall;
  std::printf("%-40s %8.3f ms processor %8.3f ms wall, each (%.1f ms on the wire)\n", "voice edit saved",
              cpu * 1e3 / edits, wall * 1e3 / edits, static_cast<double>(voices.message_bytes * byte_time) / 1e3);

  // What showing the memory costs while nobody changes the file.
  constexpr int looks = 100'000;
  std::size_t sum = 0;
  cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  for (int n = 0; n < looks; ++n) sum += inst.memory()[static_cast<std::size_t>(n) % instrument::dump_bytes];
  cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  std::printf("%-40s %8.3f us processor each (%zu)\n", "a look at the memory, file unchanged", cpu * 1e6 / looks,
              sum % 10);
}

void dump_to_program_in_real_time() {
  platform::Machine m(std::make_unique<platform::RealClock>());
  platform::MachineScope scope(m);
  VirtualInstrument inst;
  m.install(std::make_unique<platform::Mpu401Card>(m, platform::Mpu401Jumpers{}, &inst));
  const std::uint16_t data = 0x330;
  const std::uint16_t status = data + mpu::status_offset;
  m.outp(status, mpu::cmd_uart);
  m.inp(data);

  double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID);
  double wall = seconds(CLOCK_MONOTONIC);
  inst.press_dump_button();
  std::size_t got = 0;
  while (got < instrument::dump_bytes) {
    if (m.inp(status) & mpu::status_rx_empty) m.idle();
    else {
      m.inp(data);
      ++got;
    }
  }
  cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu;
  wall = seconds(CLOCK_MONOTONIC) - wall;
  std::printf("%-40s %8.3f ms processor %8.3f ms wall (%.2f%%)\n", "dump button to a waiting program", cpu * 1e3,
              wall * 1e3, 100.0 * cpu / wall);
}

// Notes the machine's time when an audition is handed over for the audio thread.
struct StampingOutlet final : instrument::VoiceOutlet {
  explicit StampingOutlet(platform::Machine& m) : machine(m) {}
  bool push(const instrument::VoiceEvent& e) override {
    if (e.kind == instrument::VoiceEvent::Kind::timed_note) audition_at = machine.now();
    return true;
  }
  void wake() override {}
  platform::Machine& machine;
  platform::Micros audition_at = platform::never;
};

void edit_to_audition_in_real_time() {
  platform::Machine m(std::make_unique<platform::RealClock>());
  platform::MachineScope scope(m);
  VirtualInstrument inst;
  instrument_test::Tap cable(inst);
  StampingOutlet outlet(m);
  inst.voice().connect(&outlet);
  m.install(std::make_unique<platform::Mpu401Card>(m, platform::Mpu401Jumpers{}, &cable));
  const std::uint16_t data = 0x330;
  const std::uint16_t status = data + mpu::status_offset;
  m.outp(status, mpu::cmd_uart);
  m.inp(data);

  // Bank 1's voice as it is, and the program change that selects it.
  const instrument::DumpImage memory = instrument::initial_memory();
  std::vector<std::uint8_t> edit(
      memory.begin() + instrument::voice_section.offset,
      memory.begin() + instrument::voice_section.offset + instrument::voice_section.message_bytes);
  edit.insert(edit.end(), {0xC0, 100});
  constexpr int edits = 50;
  std::vector<double> ms;
  for (int n = 0; n < edits; ++n) {
    outlet.audition_at = platform::never;
    for (std::uint8_t b : edit) {
      while (m.inp(status) & mpu::status_tx_full) m.idle();
      m.outp(data, b);
    }
    // The program waits, as the editor does for its next key.
    const platform::Micros end = m.now() + 100'000;
    while (outlet.audition_at == platform::never && m.now() < end) m.idle(end);
    if (outlet.audition_at != platform::never)
      ms.push_back(static_cast<double>(outlet.audition_at - cable.arrivals.back()) / 1e3);
    m.pass(50'000);
  }
  std::sort(ms.begin(), ms.end());
  if (ms.empty()) {
    std::printf("%-40s none heard\n", "edit's last byte to its audition");
    return;
  }
  std::printf("%-40s median %6.3f ms   max %6.3f ms   (%zu edits; guard %.1f ms)\n", "edit's last byte to its audition",
              ms[ms.size() / 2], ms.back(), ms.size(),
              static_cast<double>(instrument::voice_play::audition_guard) / 1e3);
}

}  // namespace

int main() {
  receive_full_dump("full dump received, memory only", "");
  std::string dir = (std::filesystem::temp_directory_path() / "kez-bench-XXXXXX").string();
  if (::mkdtemp(dir.data())) {
    receive_full_dump("full dump received, state file kept", dir + "/instrument.syx");
    voice_edits(dir + "/instrument.syx");
    std::filesystem::remove_all(dir);
  }
  dump_to_program_in_real_time();
  edit_to_audition_in_real_time();
  return 0;
}
