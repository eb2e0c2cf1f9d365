// The host's side of the machine: a raw MIDI device on a pseudo-terminal, and
// the line-mode keyboard reading a pipe.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "host/midi/raw_midi_device.h"
#include "host/terminal/line_console.h"
#include "tests/host/pseudo_terminal.h"
#include "tests/platform/manual_pc.h"
#include "tests/support/scratch_dir.h"

namespace {

using namespace platform_test;
using std::chrono::steady_clock;

constexpr auto patience = std::chrono::seconds(5);

Bytes every_byte_value() {
  Bytes all(256);
  for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
  return all;
}

class PseudoTerminal : public ::testing::Test {
 protected:
  void SetUp() override {
    master = open_pseudo_terminal(slave_path);
    ASSERT_GE(master, 0);
    ASSERT_EQ(fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK), 0);
  }
  void TearDown() override {
    if (master >= 0) close(master);
  }
  // What the device's side wrote, as the far end reads it.
  Bytes read_master(std::size_t n) {
    Bytes got;
    const auto end = steady_clock::now() + patience;
    while (got.size() < n && steady_clock::now() < end) {
      pollfd p{master, POLLIN, 0};
      if (poll(&p, 1, 10) <= 0) continue;
      std::uint8_t buf[512];
      ssize_t r = read(master, buf, sizeof buf);
      if (r > 0) got.insert(got.end(), buf, buf + r);
    }
    return got;
  }
  int master = -1;
  std::string slave_path;
};

TEST_F(PseudoTerminal, AllByteValuesPassUnchangedBothWays) {
  platform::RawMidiDevice dev(slave_path);
  ASSERT_TRUE(dev.ok()) << dev.error();
  const Bytes all = every_byte_value();

  ASSERT_EQ(write(master, all.data(), all.size()), static_cast<ssize_t>(all.size()));
  Bytes got;
  Micros now = 0;
  const auto end = steady_clock::now() + patience;
  while (got.size() < all.size() && steady_clock::now() < end) {
    dev.catch_up(now += 1000);
    while (auto b = dev.poll_byte(now)) got.push_back(*b);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got, all) << "from the far end to the machine";

  for (std::uint8_t b : all) dev.receive(b, now);
  dev.flush();
  EXPECT_EQ(read_master(all.size()), all) << "from the machine to the far end";
  EXPECT_FALSE(dev.has_pending_output());
}

TEST_F(PseudoTerminal, ReadingNeverBlocks) {
  platform::RawMidiDevice dev(slave_path);
  ASSERT_TRUE(dev.ok()) << dev.error();
  alarm(10);  // a read that blocks ends the test here
  for (Micros now = 1000; now < 10'000; now += 1000) {
    dev.catch_up(now);
    EXPECT_FALSE(dev.poll_byte(now));
  }
  alarm(0);
}

TEST_F(PseudoTerminal, TheTerminalSettingsAreGivenBackAtTheEnd) {
  int watcher = open(slave_path.c_str(), O_RDWR | O_NOCTTY);
  ASSERT_GE(watcher, 0);
  termios before{};
  ASSERT_EQ(tcgetattr(watcher, &before), 0);
  ASSERT_TRUE(before.c_lflag & ICANON) << "a fresh terminal is in line mode";
  {
    platform::RawMidiDevice dev(slave_path);
    ASSERT_TRUE(dev.ok()) << dev.error();
    termios during{};
    ASSERT_EQ(tcgetattr(watcher, &during), 0);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO | ISIG));
  }
  termios after{};
  ASSERT_EQ(tcgetattr(watcher, &after), 0);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  close(watcher);
}

TEST_F(PseudoTerminal, ADeviceThatGoesAwayIsAFailureNotAHang) {
  platform::RawMidiDevice dev(slave_path);
  ASSERT_TRUE(dev.ok()) << dev.error();
  close(master);  // the cable is pulled
  master = -1;
  const auto start = steady_clock::now();
  for (std::uint8_t b = 0; b < 10; ++b) dev.receive(b, 0);
  dev.catch_up(1'000'000);
  dev.flush();
  EXPECT_LT(steady_clock::now() - start, std::chrono::seconds(3)) << "the end of a program is not held up";
  EXPECT_NE(dev.failure(), "");
  EXPECT_FALSE(dev.has_pending_output());
  EXPECT_EQ(dev.host_fd(), -1) << "a hung-up descriptor would wake the machine forever";
}

// The far end closes while the program waits for bytes: the device says it is
// gone, and its descriptor, which would be ready for ever, wakes nobody.
TEST_F(PseudoTerminal, AHangUpWhileReceivingIsNoticed) {
  platform::RawMidiDevice dev(slave_path);
  ASSERT_TRUE(dev.ok()) << dev.error();
  dev.catch_up(1000);
  EXPECT_FALSE(dev.gone()) << "a quiet device is not a gone one";
  close(master);
  master = -1;
  for (Micros now = 2000; now < 10'000 && !dev.gone(); now += 1000) dev.catch_up(now);
  EXPECT_TRUE(dev.gone());
  EXPECT_NE(dev.failure().find("hung up"), std::string::npos) << dev.failure();
  EXPECT_EQ(dev.host_fd(), -1);
  dev.receive(0x90, 10'000);
  EXPECT_FALSE(dev.has_pending_output()) << "nothing is kept for a device that is gone";
}

// A device that sends faster than the card takes: the device holds a bounded
// buffer, the kernel the rest, and nothing is lost or reordered.
TEST_F(PseudoTerminal, TakesInNoMoreThanItsBufferHolds) {
  platform::RawMidiDevice dev(slave_path);
  ASSERT_TRUE(dev.ok()) << dev.error();
  Bytes sent(3 * platform::raw_midi::in_buffer_bytes);
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<std::uint8_t>(i + i / 251);
  std::size_t written = 0;  // as much as the kernel takes now; the rest as it reads
  Bytes got;
  Micros now = 0;
  const auto end = steady_clock::now() + patience;
  while (got.size() < sent.size() && steady_clock::now() < end) {
    if (written < sent.size()) {
      ssize_t n = write(master, sent.data() + written, sent.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
    }
    for (int k = 0; k < 20; ++k) dev.catch_up(now += 1000);
    std::size_t taken = 0;
    while (auto b = dev.poll_byte(now)) {
      got.push_back(*b);
      ++taken;
    }
    ASSERT_LE(taken, platform::raw_midi::in_buffer_bytes);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(got, sent);
}

// A quiet device is left to its descriptor. Once bytes come it is looked at on
// a schedule instead, a millisecond at first and doubling while they keep
// coming, up to a batch of the wire's time; between looks it reads nothing and
// wakes nobody, and a look that finds nothing gives it back to its descriptor.
TEST_F(PseudoTerminal, AStreamIsLookedAtOncePerBatchAndAQuietDeviceByItsDescriptor) {
  platform::RawMidiDevice dev(slave_path);
  ASSERT_TRUE(dev.ok()) << dev.error();
  const int fd = dev.host_fd();
  ASSERT_GE(fd, 0) << "a quiet device: its descriptor wakes the machine";
  EXPECT_EQ(dev.next_event(), platform::never);
  auto send = [&](const Bytes& bytes) {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, static_cast<int>(std::chrono::milliseconds(patience).count())), 1);
  };
  auto taken = [&] {
    Bytes got;
    while (auto b = dev.poll_byte(0)) got.push_back(*b);
    return got;
  };

  Micros now = 10'000;
  send({0xCF, 0x05});
  dev.catch_up(now);
  EXPECT_EQ(taken(), (Bytes{0xCF, 0x05})) << "the first look takes what came at once";
  EXPECT_EQ(dev.host_fd(), -1);
  for (std::uint8_t k = 0; k < 7; ++k) {
    const Micros next = dev.next_event();
    EXPECT_EQ(next - now, std::min<Micros>(1000u << k, platform::midi_wire::batch_time)) << "look " << int{k};
    send({k});
    dev.catch_up(next - 1);
    EXPECT_EQ(taken(), Bytes{}) << "not read before its look";
    dev.catch_up(now = next);
    EXPECT_EQ(taken(), Bytes{k});
  }
  dev.catch_up(now = dev.next_event());
  EXPECT_EQ(dev.host_fd(), fd) << "nothing came: back to the descriptor";
  EXPECT_EQ(dev.next_event(), platform::never);
}

TEST(RawMidiDevice, APathThatIsNoDeviceIsRefusedWithAClearError) {
  const test_support::ScratchDir scratch;
  const std::string& dir = scratch.path();
  const std::string file = scratch.path("notes.txt");
  { std::ofstream(file) << "notes"; }
  struct Case {
    std::string path;
    std::string error_start;
  };
  for (const Case& c : {Case{"/nonexistent/kez/midi", "No such file or directory"},
                        Case{file, "a regular file, not a MIDI device"}, Case{dir, "a directory, not a MIDI device"}}) {
    platform::RawMidiDevice dev(c.path);
    EXPECT_FALSE(dev.ok()) << c.path;
    EXPECT_EQ(dev.error().rfind(c.error_start, 0), 0u) << dev.error();
  }
  std::ifstream in(file);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "notes") << "the file is left as it was";
}

// A FIFO goes one way: it is opened only while a program reads it, and what is
// sent reaches that program, never the sender's own end.
TEST(RawMidiDevice, AFifoIsSentIntoOnlyWhileAProgramReadsIt) {
  const test_support::ScratchDir scratch;
  const std::string fifo = scratch.path("midi");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  {
    platform::RawMidiDevice nobody(fifo);
    EXPECT_FALSE(nobody.ok());
    EXPECT_EQ(nobody.error(), "no program reads the FIFO " + fifo + ": start the one that does first");
  }
  const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  platform::RawMidiDevice dev(fifo);
  ASSERT_TRUE(dev.ok()) << dev.error();
  for (std::uint8_t b : {0xF0, 0x43, 0xF7}) dev.receive(b, 1000);
  dev.catch_up(2000);
  EXPECT_EQ(dev.poll_byte(2000), std::nullopt) << "its own bytes do not come back";
  std::uint8_t got[3] = {};
  EXPECT_EQ(read(reader, got, sizeof got), 3);
  EXPECT_EQ(Bytes(got, got + 3), (Bytes{0xF0, 0x43, 0xF7}));
  close(reader);
}

// A UNIX socket is connected to: bytes go both ways; a socket nobody listens
// on is refused with that reason.
TEST(RawMidiDevice, AUnixSocketIsConnectedTo) {
  const test_support::ScratchDir scratch;
  const std::string path = scratch.path("midi.sock");
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  const int listener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  {
    platform::RawMidiDevice nobody(path);
    EXPECT_FALSE(nobody.ok());
    EXPECT_EQ(nobody.error(), "no program listens on the socket " + path + ": start the one that does first");
  }
  ASSERT_EQ(listen(listener, 1), 0);
  platform::RawMidiDevice dev(path);
  ASSERT_TRUE(dev.ok()) << dev.error();
  const int keyboard = accept(listener, nullptr, nullptr);
  ASSERT_GE(keyboard, 0);
  const timeval patience{2, 0};  // a byte that never comes fails the test instead of holding it
  ASSERT_EQ(setsockopt(keyboard, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience), 0);
  dev.receive(0xC0, 1000);
  dev.catch_up(1000);  // a burst goes out at the catch-up after it
  std::uint8_t got = 0;
  EXPECT_EQ(read(keyboard, &got, 1), 1);
  EXPECT_EQ(got, 0xC0);
  const std::uint8_t answer = 0xFE;
  ASSERT_EQ(write(keyboard, &answer, 1), 1);
  std::optional<std::uint8_t> b;
  for (platform::Micros now = 2000; !b && now < 2'000'000; now += 1000) {
    dev.catch_up(now);
    b = dev.poll_byte(now);
  }
  EXPECT_EQ(b, std::optional<std::uint8_t>(0xFE));
  close(keyboard);
  close(listener);
}

// Piped input: every byte is a key, and the end of the input is no key.
TEST(LineConsole, APipesBytesAreKeysAndItsEndIsNoKey) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string input = "y\r\n\x1b[Aq";
  ASSERT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
  close(fds[1]);

  ManualPc pc;
  platform::LineConsole console(pc.machine, fds[0]);
  pc.machine.attach(console);
  std::vector<platform::Key> keys;
  while (pc.machine.now() < 200'000) {
    pc.machine.idle();
    while (pc.machine.key_waiting()) keys.push_back(pc.machine.take_key());
  }
  const std::vector<platform::Key> expected{platform::char_key('y'), platform::char_key(platform::ascii::enter),
                                            platform::char_key(platform::ascii::enter),
                                            platform::extended_key(platform::scan::up), platform::char_key('q')};
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(console.host_fd(), -1) << "the end of the input was seen";
  close(fds[0]);
}

}  // namespace
