/*
 * Sets up a virtual PC for a test: a machine on a manual clock, with an optional MIDI card wired
 * to a scripted peer, scripted keys, temporary files as the program's streams, and a scratch
 * working directory. The peer and the key script hold queues of timed events, which they hand over
 * once the machine's time reaches them. The destructor restores the old directory and removes the
 * scratch one.
 */
#include "tests/support/test_pc.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/dos.h"

namespace test_support {

namespace {
// Ten minutes of machine time: every test wait is far shorter.
constexpr platform::Micros test_time_limit = 600'000'000;

// Expects the stream to stand at its end, where ftell gives the length. It is put back there
// afterwards, so a test can read the output between runs and later writes still append.
std::string read_stream(std::FILE* f) {
  std::fflush(f);
  long end = std::ftell(f);
  std::string s(static_cast<std::size_t>(end), '\0');
  std::rewind(f);
  std::size_t n = std::fread(s.data(), 1, s.size(), f);
  s.resize(n);
  std::fseek(f, 0, SEEK_END);
  return s;
}
}  // namespace

void ScriptedPeer::send_at(platform::Micros start, const std::vector<std::uint8_t>& bytes) {
  platform::Micros t = start;
  // A new message starts no earlier than the last queued byte, so messages never overlap on the
  // wire and the queue stays in time order. poll_byte needs that order, as it looks only at the
  // next byte.
  if (!outgoing_.empty()) t = std::max(t, outgoing_.back().first);
  for (std::uint8_t b : bytes) {
    t += platform::midi_wire::byte_time;
    outgoing_.push_back({t, b});
  }
}

std::optional<std::uint8_t> ScriptedPeer::poll_byte(platform::Micros now) {
  if (next_ >= outgoing_.size() || outgoing_[next_].first > now) return std::nullopt;
  return outgoing_[next_++].second;
}

platform::Micros ScriptedPeer::next_event() const {
  return next_ < outgoing_.size() ? outgoing_[next_].first : platform::never;
}

std::vector<std::uint8_t> ScriptedPeer::received_bytes() const {
  std::vector<std::uint8_t> v;
  for (const Received& r : received) v.push_back(r.byte);
  return v;
}

// Stops at the first key not yet due, so keys must be queued in time order: one added behind a
// later key waits for it.
void KeyScript::catch_up(platform::Micros now) {
  while (next_ < keys_.size() && keys_[next_].first <= now) machine_.post_key(keys_[next_++].second);
}

platform::Micros KeyScript::next_event() const { return next_ < keys_.size() ? keys_[next_].first : platform::never; }

// The machine takes ownership of the clock; the raw pointer left in out lets the test go on moving
// it.
static std::unique_ptr<platform::Clock> make_clock(platform::ManualClock*& out) {
  auto c = std::make_unique<platform::ManualClock>();
  out = c.get();
  return c;
}

TestPc::TestPc(bool with_card, platform::Mpu401Jumpers jumpers)
    : machine_(make_clock(clock_)), scope_(machine_), keys_(machine_) {
  machine_.set_time_limit(test_time_limit);
  // Without a card card_ stays null, and card() must not be called.
  if (with_card) {
    card_ = std::make_unique<platform::Mpu401Card>(machine_, jumpers, &peer_);
    machine_.attach(*card_);
  }
  machine_.attach(keys_);
  out_ = std::tmpfile();
  err_ = std::tmpfile();
  if (!out_ || !err_) throw std::runtime_error("no temporary file for the program's streams");
  machine_.out = out_;
  machine_.err = err_;
  platform::set_switch_char('/');
  platform::set_user_state_dir("");  // a test that wants one names it
  char tmpl[] = "/tmp/kez-test-XXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("no scratch directory");
  dir_ = tmpl;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd)) old_cwd_ = cwd;
  if (chdir(dir_.c_str()) != 0) throw std::runtime_error("cannot enter the scratch directory");
}

TestPc::~TestPc() {
  // Leaves the scratch directory before removing it, so the process does not stay in a deleted
  // one.
  if (!old_cwd_.empty() && chdir(old_cwd_.c_str()) != 0) std::perror("chdir");
  std::string cmd = "rm -rf '" + dir_ + "'";
  if (std::system(cmd.c_str()) != 0) std::perror("rm");
  std::fclose(out_);
  std::fclose(err_);
}

int TestPc::run(const platform::MainRoutine& main_routine, std::vector<std::string> args) {
  args.insert(args.begin(), "program");
  // argv points into the strings of args, so args must not change from here on. For {"a"} the
  // count is 2, and the closing null is not counted.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  return platform::run_program(main_routine, static_cast<int>(args.size()), argv.data());
}

std::string TestPc::out() const { return read_stream(out_); }
std::string TestPc::err() const { return read_stream(err_); }

// A file that cannot be opened reads as empty, the same as a file of no bytes.
std::vector<std::uint8_t> read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

void write_file(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace test_support
