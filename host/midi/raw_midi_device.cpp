#include "host/midi/raw_midi_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>
#include <utility>

#include "host/midi/midi_device_hints.h"
#include "host/midi/serial_rate.h"

namespace platform {

namespace {
// How long the end of a program may wait for a device that takes nothing.
constexpr int flush_timeout_ms = 2000;

// A MIDI device is a character device (ALSA, a serial port, a pseudo-terminal),
// a FIFO or a socket. Anything else would be read as if the keyboard had sent
// it, and written to as if it were the cable.
const char* not_a_device(mode_t mode) {
  if (S_ISCHR(mode) || S_ISFIFO(mode) || S_ISSOCK(mode)) return nullptr;
  if (S_ISREG(mode)) return "a regular file";
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISBLK(mode)) return "a block device";
  return "a file of another kind";
}

// A UNIX socket is connected to, as a stream, else as a packet socket; -1
// with errno set when no program listens there.
int connect_socket(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  for (int type : {SOCK_STREAM, SOCK_SEQPACKET}) {
    UniqueFd s{socket(AF_UNIX, type | SOCK_CLOEXEC, 0)};
    if (!s) return -1;
    if (connect(s.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
      const int flags = fcntl(s.get(), F_GETFL);
      if (flags < 0 || fcntl(s.get(), F_SETFL, flags | O_NONBLOCK) != 0) return -1;
      return s.release();
    }
    if (errno != EPROTOTYPE) return -1;
  }
  return -1;
}
}  // namespace

RawMidiDevice::RawMidiDevice(const std::string& path) {
  struct stat st {};
  const bool exists = stat(path.c_str(), &st) == 0;
  if (exists) {
    if (const char* kind = not_a_device(st.st_mode)) {
      error_ = std::string(kind) +
               ", not a MIDI device (a MIDI device is a character device, a FIFO or a socket); name the "
               "keyboard's device, as /dev/snd/midiC1D0, or use KEZ_MIDI=virtual";
      return;
    }
  }
  if (exists && S_ISSOCK(st.st_mode)) {
    fd_.reset(connect_socket(path));
    if (!fd_) {
      const int why = errno;
      error_ = why == ECONNREFUSED ? "no program listens on the socket " + path + ": start the one that does first"
                                   : std::string(std::strerror(why));
    }
    return;
  }
  if (exists && S_ISFIFO(st.st_mode)) {
    // A FIFO goes one way: the programs send into it, for a program that
    // reads it. Opened both ways, the program's own end would take the bytes.
    fd_.reset(open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd_) {
      const int why = errno;
      error_ = why == ENXIO ? "no program reads the FIFO " + path + ": start the one that does first"
                            : std::string(std::strerror(why)) + "\n" + open_failure_hint(path, why);
      if (error_.back() == '\n') error_.pop_back();
    }
    send_only_ = true;
    return;
  }
  fd_.reset(open(path.c_str(), O_RDWR | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd_) {
    const int why = errno;
    // The system's reason, then what to do about it (which devices there are,
    // the group to join, who may hold it).
    error_ = std::string(std::strerror(why)) + "\n" + open_failure_hint(path, why);
    if (error_.back() == '\n') error_.pop_back();
    return;
  }
  if (isatty(fd_.get()) && tcgetattr(fd_.get(), &saved_) == 0) {
    termios t = saved_;
    cfmakeraw(&t);  // no echo, no line editing, no CR/LF translation, no signals
    t.c_iflag &= static_cast<tcflag_t>(~(IXON | IXOFF | IXANY));
    t.c_cflag &= static_cast<tcflag_t>(~CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_.get(), TCSANOW, &t) != 0) {
      error_ = std::strerror(errno);
      fd_.reset();
      return;
    }
    is_terminal_ = true;
    // A serial port runs at the MIDI rate; a pseudo-terminal has no rate to set.
    if (is_serial_port(fd_.get())) {
      if (std::string why = set_midi_rate(fd_.get()); !why.empty()) {
        error_ = why;
        tcsetattr(fd_.get(), TCSANOW, &saved_);
        fd_.reset();
        return;
      }
    }
  }
}

RawMidiDevice::~RawMidiDevice() {
  if (!fd_) return;
  flush();
  if (is_terminal_) tcsetattr(fd_.get(), TCSADRAIN, &saved_);
}

void RawMidiDevice::receive(std::uint8_t byte, Micros at) {
  if (!usable()) return;  // nobody takes it: kept, it would only grow
  // Written at the catch-up that follows, with every other byte that left the
  // wire since the last: one write for a burst instead of one for each byte.
  if (out_.empty()) write_again_ = at;
  out_.push_back(byte);
}

void RawMidiDevice::give_up(std::string why) {
  // What the device did not take is lost, and the program must say so rather
  // than wait for it.
  failure_ = std::move(why);
  out_.clear();
}

bool RawMidiDevice::lost(const char* what) {
  if (errno == EAGAIN || errno == EINTR) return false;  // busy: try again next turn
  give_up(std::string(what) + ": " + std::strerror(errno));
  return true;
}

void RawMidiDevice::write_pending() {
  while (!out_.empty() && usable()) {
    std::array<std::uint8_t, 256> buf{};
    std::size_t n = 0;
    for (auto it = out_.begin(); it != out_.end() && n < buf.size(); ++it) buf[n++] = *it;
    ssize_t w = write(fd_.get(), buf.data(), n);
    if (w < 0 && lost("cannot write to the device")) return;
    if (w <= 0) return;  // the device is busy; the bytes wait for the next turn
    out_.erase(out_.begin(), out_.begin() + w);
  }
}

void RawMidiDevice::catch_up(Micros now) {
  if (!usable()) return;
  if (!out_.empty() && now >= write_again_) {
    write_pending();
    write_again_ = now + write_retry;
  }
  if (quiet_) {
    if (now < last_read_ + read_interval && now >= last_read_) return;
  } else if (now < next_look_) {
    return;  // bytes come: they are taken in at the next look, not at every step
  }
  last_read_ = now;
  const std::size_t got = read_available();
  if (!usable()) return;
  if (got > 0) {
    look_interval_ = quiet_ ? first_look : std::min(2 * look_interval_, longest_look);
    quiet_ = false;
  } else if (in_waiting() == 0) {
    quiet_ = true;  // back to the descriptor
    return;
  }
  next_look_ = now + look_interval_;
}

Micros RawMidiDevice::next_event() const {
  if (!usable()) return in_waiting() == 0 ? never : 0;  // what was read before it went still comes
  const Micros write = out_.empty() ? never : write_again_;
  return std::min(write, quiet_ ? never : next_look_);
}

std::size_t RawMidiDevice::read_available() {
  if (send_only_) return 0;
  if (in_head_ > 0) {
    std::copy(in_.begin() + static_cast<std::ptrdiff_t>(in_head_), in_.begin() + static_cast<std::ptrdiff_t>(in_end_),
              in_.begin());
    in_end_ -= in_head_;
    in_head_ = 0;
  }
  const std::size_t room = in_.size() - in_end_;
  if (room == 0) return 0;  // the card has plenty to take; the rest waits in the kernel
  // Asked first, because a terminal in raw mode reads 0 both when it has
  // nothing and when it has hung up; the poll tells which.
  pollfd p{fd_.get(), POLLIN, 0};
  if (poll(&p, 1, 0) <= 0) return 0;
  if (p.revents & POLLNVAL) {
    give_up("the device is gone: its descriptor is no longer open");
    return 0;
  }
  ssize_t n = read(fd_.get(), in_.data() + in_end_, room);
  if (n > 0) {
    in_end_ += static_cast<std::size_t>(n);
    return static_cast<std::size_t>(n);
  }
  if (n < 0) {
    (void)lost("cannot read from the device");
  } else {
    // Readable or hung up, yet nothing to read: the other end has closed.
    give_up("the device is gone: it hung up (unplugged, or its other end closed)");
  }
  return 0;
}

std::optional<std::uint8_t> RawMidiDevice::poll_byte(Micros) {
  if (in_waiting() == 0) return std::nullopt;
  return in_[in_head_++];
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
      give_up("the device took no more bytes within " + std::to_string(flush_timeout_ms) + " ms");
      break;
    }
    pollfd p{fd_.get(), POLLOUT, 0};
    if (poll(&p, 1, left) > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)))
      give_up("the device is gone: it hung up before it took every byte");
  }
  if (is_terminal_ && usable()) tcdrain(fd_.get());
}

}  // namespace platform
