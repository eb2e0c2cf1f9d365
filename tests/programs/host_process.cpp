/*
 * Runs a program as a child process and stands in for what surrounds it: a pseudo-terminal plays
 * its MIDI device, and its standard streams are a pipe and files, or a terminal. A port is made
 * first so that its device name can go into the child's environment; the child is then forked,
 * redirected and replaced by the program. The caller reads and writes the near ends while the
 * program runs, then collects its exit status. Waits are bounded by deadlines on one monotonic
 * clock. The process id doubles as state: it becomes -1 once the child is reaped, and the
 * destructors kill and reap a child that still has one.
 */
#include "tests/programs/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace test_support {

double now_s() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

// The value keeps the white space after the colon: a line "State:", tab, "S (sleeping)" gives the
// tab and "S (sleeping)".
std::string proc_status(pid_t pid, const std::string& field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string key = field + ":";
  for (std::string line; std::getline(status, line);)
    if (line.rfind(key, 0) == 0) return line.substr(key.size());
  return {};
}

namespace {
constexpr double send_patience_s = 60;

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}
}  // namespace

FakeKeyboardPort::FakeKeyboardPort() {
  master_ = posix_openpt(O_RDWR | O_NOCTTY);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pseudo-terminal");
  fcntl(master_, F_SETFD, FD_CLOEXEC);
  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);  // a send waits with a deadline
  device_ = ptsname(master_);
  termios t{};
  // Raw mode lets MIDI bytes through unchanged. Otherwise the terminal would echo what is sent
  // back to the reader, and turn a 0x0A from the program into 0x0D 0x0A.
  tcgetattr(master_, &t);
  cfmakeraw(&t);
  tcsetattr(master_, TCSANOW, &t);
}

FakeKeyboardPort::~FakeKeyboardPort() {
  if (master_ >= 0) close(master_);
}

void FakeKeyboardPort::send(const std::vector<std::uint8_t>& bytes) {
  // A program that takes nothing (it has ended, or never opened the device)
  // fails the test with the reason, instead of holding it to the runner's limit.
  const double give_up = now_s() + send_patience_s;
  std::size_t done = 0;
  // A write may take only part of the data, so `done` marks where the next one resumes. A full
  // buffer (EAGAIN) leads to the poll below, whose result needs no check: the write is tried again
  // and the deadline is measured afresh.
  while (done < bytes.size()) {
    ssize_t n = write(master_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) throw std::runtime_error("cannot write to the pseudo-terminal");
    const int left_ms = static_cast<int>((give_up - now_s()) * 1000.0);
    if (left_ms <= 0)
      throw std::runtime_error("the program took no more bytes from the keyboard within " +
                               std::to_string(static_cast<int>(send_patience_s)) + " s (" + std::to_string(done) +
                               " of " + std::to_string(bytes.size()) + " sent)");
    pollfd p{master_, POLLOUT, 0};
    (void)poll(&p, 1, left_ms);
  }
}

void FakeKeyboardPort::hang_up() {
  if (master_ >= 0) close(master_);
  master_ = -1;
}

bool FakeKeyboardPort::read_some(int timeout_ms, std::vector<std::uint8_t>& got, std::vector<double>* times) {
  pollfd p{master_, POLLIN, 0};
  // A hang-up without data ends the read at once instead of after the timeout; bytes still queued
  // at a hang-up set POLLIN too and are read first.
  if (poll(&p, 1, timeout_ms) <= 0 || !(p.revents & POLLIN)) return false;
  std::uint8_t buf[512];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) return false;
  // All bytes of one read share one time, so `times` gains exactly one entry per byte and stays in
  // step with `got`.
  double t = now_s();
  for (ssize_t i = 0; i < n; ++i) {
    got.push_back(buf[i]);
    if (times) times->push_back(t);
  }
  return true;
}

std::vector<std::uint8_t> FakeKeyboardPort::read_until_quiet(int quiet_ms, std::vector<double>* times) {
  std::vector<std::uint8_t> got;
  // The quiet time starts again after each successful read, so it bounds the gap between bytes and
  // not the whole call.
  while (read_some(quiet_ms, got, times)) {}
  return got;
}

std::vector<std::uint8_t> FakeKeyboardPort::read_bytes(std::size_t count, int timeout_ms, std::vector<double>* times) {
  std::vector<std::uint8_t> got;
  const double give_up = now_s() + timeout_ms / 1000.0;
  // The result can be longer than `count`, as one read takes up to 512 bytes: with 360 of 370 in
  // hand, a read of 20 gives 380. It can also fall short before the deadline, when the other end
  // hangs up.
  while (got.size() < count) {
    const int left_ms = static_cast<int>((give_up - now_s()) * 1000.0);
    if (left_ms <= 0 || !read_some(left_ms, got, times)) break;
  }
  return got;
}

namespace {
// In the child: the program with its arguments and environment, in `dir`.
[[noreturn]] void exec_in(const std::string& program, const std::vector<std::string>& args,
                          const std::vector<std::string>& env, const std::string& dir) {
  // The directory changes first, so a relative program path is resolved from `dir`. Status 126
  // means the directory could not be entered, 127 that the program could not be started.
  if (chdir(dir.c_str()) != 0) _exit(126);
  // putenv keeps the pointer itself, so the strings in `env` must live until execve. This runs in
  // the child, and the test's own environment stays as it was.
  for (const std::string& e : env) putenv(const_cast<char*>(e.c_str()));
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  execve(program.c_str(), argv.data(), environ);
  _exit(127);
}

int open_terminal_master(std::string& slave) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) throw std::runtime_error("no pseudo-terminal");
  slave = ptsname(master);
  return master;
}

// Asked at the master end, Linux answers with the settings the program made on its side. A failed
// query gives 0, which looks like every mode switched off.
unsigned local_modes(int fd) {
  termios t{};
  if (tcgetattr(fd, &t) != 0) return 0;
  return static_cast<unsigned>(t.c_lflag);
}
}  // namespace

HostProcess::HostProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::vector<std::string>& env, const std::string& dir, const HostSetup& setup)
    : dir_(dir) {
  int in[2];
  // Nothing of the test's own leaks into the program: the keyboard port kept
  // open there would never hang up.
  if (pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  int out_pipe[2] = {-1, -1};
  if (setup.output_pipe && pipe2(out_pipe, O_CLOEXEC) != 0) throw std::runtime_error("no pipe");
  std::string slave;
  if (setup.keyboard_terminal) terminal_ = open_terminal_master(slave);
  // Emptied before the program starts: what an earlier run in this directory
  // wrote must not pass for this one's output.
  for (const char* stream : {"/.stdout", "/.stderr"})
    close(open((dir + stream).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
  pid_ = fork();
  if (pid_ == 0) {
    if (setup.keyboard_terminal) {
      setsid();  // a session of its own, whose controlling terminal the slave becomes
      // Opening without O_NOCTTY, after setsid, is what makes this the controlling terminal.
      int t = open(slave.c_str(), O_RDWR);
      if (t < 0) _exit(125);
      dup2(t, STDIN_FILENO);
      close(t);
    } else {
      // dup2 leaves close-on-exec off on the copy, so the standard streams survive the exec while
      // the original descriptors do not.
      dup2(in[0], STDIN_FILENO);
    }
    close(in[0]);
    close(in[1]);
    int out = open((dir + "/.stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    int err = open((dir + "/.stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (setup.output_pipe) {
      dup2(out_pipe[1], STDOUT_FILENO);
      close(out_pipe[0]);
      close(out_pipe[1]);
    } else {
      dup2(out, STDOUT_FILENO);
    }
    dup2(err, STDERR_FILENO);
    // The limit survives the exec and holds for .stdout and .stderr as well.
    if (setup.file_size_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(setup.file_size_limit), static_cast<rlim_t>(setup.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // This comes after every open: an earlier close would free the number, and the next open would
    // take it.
    if (setup.closed_fd >= 0) close(setup.closed_fd);
    exec_in(program, args, env, dir);
  }
  close(in[0]);
  if (setup.keyboard_terminal) {
    close(in[1]);
    // A duplicate, so that `stdin_` and `terminal_` can each be closed once.
    stdin_ = dup(terminal_);
  } else {
    stdin_ = in[1];
  }
  if (setup.output_pipe) {
    // The reader sees end of file only when no write end is left open, this process's copy
    // included.
    close(out_pipe[1]);
    output_pipe_ = out_pipe[0];
  }
}

HostProcess::~HostProcess() {
  if (stdin_ >= 0) close(stdin_);
  close_output_pipe();
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (terminal_ >= 0) close(terminal_);
}

void HostProcess::close_output_pipe() {
  if (output_pipe_ >= 0) close(output_pipe_);
  output_pipe_ = -1;
}

unsigned HostProcess::terminal_modes() const { return local_modes(terminal_); }

void HostProcess::press_key(char c) {
  if (write(stdin_, &c, 1) != 1) throw std::runtime_error("cannot press a key");
}

bool HostProcess::signal(int sig) { return pid_ > 0 && kill(pid_, sig) == 0; }

void HostProcess::type(const std::string& keys) {
  for (char c : keys) press_key(c);
}

// Searches the whole .stdout file each time, so text written before the call counts. With an
// output pipe that file stays empty.
bool HostProcess::wait_for_output(const std::string& text, int timeout_ms) {
  double end = now_s() + timeout_ms / 1000.0;
  while (now_s() < end) {
    if (out().find(text) != std::string::npos) return true;
    usleep(10'000);
  }
  return false;
}

int HostProcess::wait(int timeout_ms) {
  double end = now_s() + timeout_ms / 1000.0;
  int status = 0;
  while (now_s() < end) {
    rusage used{};
    // wait4 rather than waitpid, because it also gives the processor time of the child it reaps.
    pid_t r = wait4(pid_, &status, WNOHANG, &used);
    if (r == pid_) {
      pid_ = -1;
      auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
      };
      cpu_seconds_ = seconds(used.ru_utime) + seconds(used.ru_stime);
      // As a shell reports it: exit 3 gives 3, an end by SIGTERM (15) gives 143.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    usleep(5'000);
  }
  return -1;
}

std::string HostProcess::out() const { return slurp(dir_ + "/.stdout"); }
std::string HostProcess::err() const { return slurp(dir_ + "/.stderr"); }

SentToEnd read_to_end(FakeKeyboardPort& port, HostProcess& program, std::size_t count, int timeout_ms,
                      std::vector<double>* times) {
  constexpr int still_on_its_way_ms = 300;
  SentToEnd sent{port.read_bytes(count, timeout_ms, times), -1};
  sent.status = program.wait(timeout_ms);
  // Reading on after the end shows bytes beyond `count`, which a caller comparing sizes would
  // otherwise miss. `timeout_ms` applies to the first read and to the wait separately.
  const std::vector<std::uint8_t> more = port.read_until_quiet(still_on_its_way_ms, times);
  sent.bytes.insert(sent.bytes.end(), more.begin(), more.end());
  return sent;
}

TerminalProgram::TerminalProgram(const std::string& program, const std::vector<std::string>& args,
                                 const std::vector<std::string>& env, const std::string& dir) {
  winsize ws{};
  ws.ws_row = 25;
  ws.ws_col = 80;
  // The child gets the terminal as all three standard streams, so its error output lands in
  // `output_` too.
  pid_ = forkpty(&master_, nullptr, nullptr, &ws);
  if (pid_ < 0) throw std::runtime_error("no pseudo-terminal");
  if (pid_ == 0) exec_in(program, args, env, dir);
}

TerminalProgram::~TerminalProgram() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) close(master_);
}

bool TerminalProgram::signal(int sig) { return pid_ > 0 && kill(pid_, sig) == 0; }

void TerminalProgram::type(const std::string& keys) {
  if (write(master_, keys.data(), keys.size()) != static_cast<ssize_t>(keys.size()))
    throw std::runtime_error("cannot type");
}

bool TerminalProgram::read_some(int timeout_ms) {
  pollfd p{master_, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return false;
  char buf[4096];
  ssize_t n = read(master_, buf, sizeof buf);
  if (n <= 0) return false;  // the program has gone
  output_.append(buf, static_cast<std::size_t>(n));
  return true;
}

bool TerminalProgram::wait_for_output(const std::string& text, int timeout_ms) {
  double end = now_s() + timeout_ms / 1000.0;
  // The search covers everything collected so far, so text already read matches at once. Reads
  // last at most 100 ms each, to keep the deadline in view.
  while (output_.find(text) == std::string::npos) {
    if (now_s() >= end) return false;
    read_some(100);
  }
  return true;
}

int TerminalProgram::wait(int timeout_ms) {
  double end = now_s() + timeout_ms / 1000.0;
  int status = 0;
  while (now_s() < end) {
    // The terminal must be drained while waiting: a program blocked on a full terminal buffer
    // would never reach its end.
    read_some(50);
    pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      pid_ = -1;
      // What the program wrote just before it ended may still be queued, and is collected before
      // the status is returned.
      while (read_some(50)) {}
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
  }
  return -1;
}

unsigned TerminalProgram::terminal_modes() const { return local_modes(master_); }

}  // namespace test_support
