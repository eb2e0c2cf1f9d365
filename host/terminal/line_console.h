#pragma once
// The keyboard of the line-mode programs. On a terminal it sees one key press at
// once, without Enter, and puts the terminal's settings back when it is done.
// When standard input is no terminal, every unread byte is a key waiting and end
// of file is no key at all, so `kezdump out.all </dev/null` waits for the dump.

#include <termios.h>

#include <vector>

#include "host/terminal/terminal_keys.h"
#include "platform/device.h"

namespace platform {

class Machine;

class LineConsole final : public Device {
 public:
  LineConsole(Machine& m, int fd);
  ~LineConsole() override;
  LineConsole(const LineConsole&) = delete;
  LineConsole& operator=(const LineConsole&) = delete;

  void catch_up(Micros now) override;
  Micros next_event() const override;
  int host_fd() const override { return at_eof_ ? -1 : fd_; }
  void restore();  // the terminal as it was found

 private:
  // The descriptor is looked at no more often than this; idling polls it anyway.
  static constexpr Micros read_interval = 1000;
  Machine& machine_;
  int fd_;
  bool is_terminal_ = false;
  bool changed_ = false;
  bool at_eof_ = false;
  termios saved_{};
  TerminalKeyDecoder decoder_;
  Micros last_read_ = 0;
  bool first_read_ = true;
  std::vector<Key> keys_;
};

}  // namespace platform
