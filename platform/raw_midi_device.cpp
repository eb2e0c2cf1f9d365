#include "platform/raw_midi_device.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace platform {

namespace {
// How long the end of a program may wait for a device that takes nothing.
constexpr int flush_timeout_ms = 2000;
}

RawMidiDevice::RawMidiDevice(const std::string& path) {
  fd_ = open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = std::strerror(errno);
    return;
  }
  if (isatty(fd_) && tcgetattr(fd_, &saved_) == 0) {
    termios t = saved_;
    cfmakeraw(&t);  // no echo, no line editing, no CR/LF translation, no signals
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    t.c_cflag &= static_cast<tcflag_t>(~CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) {
      error_ = std::strerror(errno);
      close(fd_);
      fd_ = -1;
      return;
    }
    is_terminal_ = true;
  }
}

RawMidiDevice::~RawMidiDevice() {
  if (fd_ < 0) return;
  flush();
  if (is_terminal_) tcsetattr(fd_, TCSADRAIN, &saved_);
  close(fd_);
}

void RawMidiDevice::receive(std::uint8_t byte, Micros) {
  out_.push_back(byte);
  write_pending();
}

bool RawMidiDevice::lost(const char* what) {
  if (errno == EAGAIN || errno == EINTR) return false;  // busy: try again next turn
  // The device is gone (unplugged, the other end closed): what it did not
  // take is lost, and the program must say so rather than wait for it.
  failure_ = std::string(what) + ": " + std::strerror(errno);
  out_.clear();
  return true;
}

void RawMidiDevice::write_pending() {
  while (!out_.empty() && usable()) {
    std::array<std::uint8_t, 256> buf{};
    std::size_t n = 0;
    for (auto it = out_.begin(); it != out_.end() && n < buf.size(); ++it) buf[n++] = *it;
    ssize_t w = write(fd_, buf.data(), n);
    if (w < 0 && lost("cannot write to the device")) return;
    if (w <= 0) return;  // the device is busy; the bytes wait for the next turn
    out_.erase(out_.begin(), out_.begin() + w);
  }
}

void RawMidiDevice::catch_up(Micros now) {
  if (!usable()) return;
  if (!out_.empty()) write_pending();
  if (now < last_read_ + read_interval && now >= last_read_) return;
  last_read_ = now;
  std::array<std::uint8_t, 512> buf{};
  for (;;) {
    ssize_t n = read(fd_, buf.data(), buf.size());
    if (n < 0) {
      (void)lost("cannot read from the device");
      break;
    }
    if (n == 0) break;
    in_.insert(in_.end(), buf.begin(), buf.begin() + n);
    if (static_cast<std::size_t>(n) < buf.size()) break;
  }
}

std::optional<std::uint8_t> RawMidiDevice::poll_byte(Micros) {
  if (in_.empty()) return std::nullopt;
  std::uint8_t b = in_.front();
  in_.pop_front();
  return b;
}

void RawMidiDevice::flush() {
  // One deadline for the whole flush: a device that takes nothing, or is gone,
  // must not keep the program from ending.
  timespec start{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  auto elapsed_ms = [&start] {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<int>((t.tv_sec - start.tv_sec) * 1000 + (t.tv_nsec - start.tv_nsec) / 1'000'000);
  };
  while (!out_.empty() && usable()) {
    write_pending();
    if (out_.empty() || !usable()) break;
    int left = flush_timeout_ms - elapsed_ms();
    if (left <= 0) {
      failure_ = "the device took no more bytes within " + std::to_string(flush_timeout_ms) + " ms";
      out_.clear();
      break;
    }
    pollfd p{fd_, POLLOUT, 0};
    if (poll(&p, 1, left) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) {
      failure_ = "the device is gone";
      out_.clear();
    }
  }
  if (is_terminal_ && usable()) tcdrain(fd_);
}

}  // namespace platform
