#pragma once
// A built program on a terminal as a user has one: a tmux session of a given
// size on a tmux server of its own, keys typed into it, its screen read back.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace test_support {

class TmuxSession {
 public:
  // Runs `shell_command` with /bin/sh in `dir`, with `env` ("NAME=value") added
  // to the environment, on a terminal of `columns` x `rows`.
  TmuxSession(int columns, int rows, const std::string& dir, const std::vector<std::string>& env,
              const std::string& shell_command);
  ~TmuxSession();  // the server goes, and the program with it
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }
  void type(std::string_view text);    // typed as it stands
  void press(const std::string& key);  // a key by tmux's name: Enter, C-c, Escape
  void resize(int columns, int rows);  // as a user drags the window's edge

  // The rows of the terminal as shown, as UTF-8, trailing blanks kept.
  std::vector<std::string> screen() const;
  // Where the terminal's cursor stands: column and row, from 1.
  std::pair<int, int> cursor() const;
  // The same with the attributes as escape sequences (what colours and bold show).
  std::string screen_with_attributes() const;
  // Waits until `ok` holds for the screen; false after `timeout_ms`.
  bool wait_until(const std::function<bool(const std::vector<std::string>&)>& ok, int timeout_ms) const;
  bool wait_for(std::string_view text, int timeout_ms) const;  // somewhere on the screen
  // The program's exit status once it has ended; nothing after `timeout_ms`.
  std::optional<int> wait_for_exit(int timeout_ms) const;

 private:
  std::string tmux(const std::vector<std::string>& args) const;
  std::string socket_;
  std::string status_file_;
  bool started_ = false;
};

// The screen as one text, a row a line, for messages of failed checks.
std::string joined(const std::vector<std::string>& rows);
// A text put in single quotes for the shell.
std::string shell_quoted(std::string_view text);

}  // namespace test_support
