#pragma once
// Runs a built program as the host's shell would, with a pseudo-terminal posing
// as the keyboard's MIDI device and a pipe as its keyboard.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace test_support {

class FakeKeyboardPort {
 public:
  FakeKeyboardPort();  // opens a pseudo-terminal; device() is its other end
  ~FakeKeyboardPort();
  const std::string& device() const { return device_; }
  void send(const std::vector<std::uint8_t>& bytes);
  // Everything the program sent, until `quiet_ms` pass without a byte.
  std::vector<std::uint8_t> read_until_quiet(int quiet_ms, std::vector<double>* times = nullptr);

 private:
  int master_ = -1;
  std::string device_;
};

class HostProcess {
 public:
  HostProcess(const std::string& program, const std::vector<std::string>& args,
              const std::vector<std::string>& env, const std::string& dir);
  ~HostProcess();
  void press_key(char c);                 // a byte on its standard input
  bool wait_for_output(const std::string& text, int timeout_ms);
  int wait(int timeout_ms);               // exit status; -1 after a timeout (the process is killed)
  std::string out() const;
  std::string err() const;

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  std::string dir_;
};

std::string make_scratch_dir();
void remove_dir(const std::string& dir);

}  // namespace test_support
