#pragma once
// Runs a built program as the host's shell would, with a pseudo-terminal posing
// as the keyboard's MIDI device and a pipe as its keyboard.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/scratch_dir.h"  // the programs' folders: make_scratch_dir, remove_dir

namespace test_support {

// Seconds of the monotonic clock, which the times of bytes read are counted in.
double now_s();

// A field of a process's /proc/PID/status ("State", "VmRSS", ...): what follows
// its colon; empty when the process or the field is not there.
std::string proc_status(pid_t pid, const std::string& field);

class FakeKeyboardPort {
 public:
  FakeKeyboardPort();  // opens a pseudo-terminal; device() is its other end
  ~FakeKeyboardPort();
  const std::string& device() const { return device_; }
  int fd() const { return master_; }  // the keyboard's end, to poll beside other things
  // Waits while the program reads; throws when it takes nothing for a minute.
  void send(const std::vector<std::uint8_t>& bytes);
  void hang_up();  // the far end closes, as when the cable is pulled
  // Everything the program sent, until `quiet_ms` pass without a byte.
  std::vector<std::uint8_t> read_until_quiet(int quiet_ms, std::vector<double>* times = nullptr);
  // What the program sent, until `count` bytes came or `timeout_ms` passed: a
  // program slow to start on a loaded machine is waited for, not cut off.
  std::vector<std::uint8_t> read_bytes(std::size_t count, int timeout_ms, std::vector<double>* times = nullptr);

 private:
  // Appends what one read gives; false when nothing came within `timeout_ms`.
  bool read_some(int timeout_ms, std::vector<std::uint8_t>& got, std::vector<double>* times);
  int master_ = -1;
  std::string device_;
};

// How the program's surroundings differ from a plain run from a script.
struct HostSetup {
  // Its keyboard is a terminal of its own, its controlling one (Ctrl-\ there
  // signals it); terminal() is the other end.
  bool keyboard_terminal = false;
  // Its standard output is a pipe; output_pipe() is the reading end.
  bool output_pipe = false;
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes; -1 none
  int closed_fd = -1;         // 0, 1 or 2: it starts with that standard stream closed
};

class HostProcess {
 public:
  HostProcess(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
              const std::string& dir, const HostSetup& setup = {});
  ~HostProcess();
  pid_t pid() const { return pid_; }  // to look at it in /proc; -1 once it has ended
  // Sends it a signal; false when it has already gone (never a signal to every process).
  bool signal(int sig);
  int terminal() const { return terminal_; }
  int output_pipe() const { return output_pipe_; }
  void close_output_pipe();
  // The local modes of its keyboard terminal (ICANON, ECHO, ...).
  unsigned terminal_modes() const;
  void press_key(char c);  // a byte on its standard input
  void type(const std::string& keys);
  bool wait_for_output(const std::string& text, int timeout_ms);
  int wait(int timeout_ms);                            // exit status; -1 after a timeout (the process is killed)
  double cpu_seconds() const { return cpu_seconds_; }  // the processor it used, once it has ended
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int terminal_ = -1;
  int output_pipe_ = -1;
  double cpu_seconds_ = 0;
  std::string dir_;
};

// What a program sends to the keyboard as it runs to its end: `count` bytes
// waited for as read_bytes waits, then its end, then whatever was still on its
// way. `status` is its exit status, -1 when it had not ended by `timeout_ms`.
struct SentToEnd {
  std::vector<std::uint8_t> bytes;
  int status = -1;
};
SentToEnd read_to_end(FakeKeyboardPort& port, HostProcess& program, std::size_t count, int timeout_ms,
                      std::vector<double>* times = nullptr);

// A screen program on a pseudo-terminal of its own (80 x 25), as a user in a
// terminal window runs it.
class TerminalProgram {
 public:
  TerminalProgram(const std::string& program, const std::vector<std::string>& args, const std::vector<std::string>& env,
                  const std::string& dir);
  ~TerminalProgram();
  // Sends it a signal; false when it has already gone (never a signal to every process).
  bool signal(int sig);
  pid_t pid() const { return pid_; }      // to look at it in /proc; -1 once it has ended
  int master() const { return master_; }  // its terminal's other end, to read it beside other things
  void type(const std::string& keys);
  // Reads what it wrote until `text` shows up; false after the timeout.
  bool wait_for_output(const std::string& text, int timeout_ms);
  // Reads until it has gone, then gives its exit status (128 + signal), -1 after a timeout.
  int wait(int timeout_ms);
  const std::string& output() const { return output_; }
  unsigned terminal_modes() const;  // ICANON, ECHO, ... as it left them

 private:
  bool read_some(int timeout_ms);
  pid_t pid_ = -1;
  int master_ = -1;
  std::string output_;
};

}  // namespace test_support
