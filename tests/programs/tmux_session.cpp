/*
 * Runs a program in a detached tmux session on a private server, so that a test can type into it,
 * resize it and look at its screen. The operations go through one helper, which forks a tmux
 * client on this session's socket and returns what it prints. The constructor starts the server
 * and the destructor kills it. The exit status takes another path: the shell writes it to a file
 * that wait_for_exit polls.
 */
#include "tests/programs/tmux_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;

constexpr int poll_us = 50'000;
constexpr int held_seconds = 120;
int sessions = 0;  // each has a server and files of its own

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> rows;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) rows.push_back(line);
  return rows;
}

}  // namespace

std::string shell_quoted(std::string_view text) {
  std::string q = "'";
  // A single quote cannot stand inside single quotes, so it closes the string, adds an escaped
  // quote and reopens it: it's becomes 'it'\''s'.
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string joined(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

// The counter goes up in socket_'s initializer and is only read in status_file_'s, so both names
// carry the same number. This needs socket_ to be declared first, as members are initialized in
// declaration order.
TmuxSession::TmuxSession(int columns, int rows, const std::string& dir, const std::vector<std::string>& env,
                         const std::string& shell_command)
    : socket_(dir + "/.tmux-" + std::to_string(++sessions) + "-socket"),
      status_file_(dir + "/.tmux-" + std::to_string(sessions) + "-exit-status") {
  // The shell keeps the program's status in a file and holds the screen for a
  // while, so that what the program left there can be read; then the pane, the
  // session and the server end by themselves, also if the test never gets to
  // end them. No user's tmux configuration counts.
  std::vector<std::string> args{"start-server",
                                ";",
                                "set-option",
                                "-g",
                                "default-shell",
                                "/bin/sh",
                                ";",
                                "new-session",
                                "-d",
                                "-s",
                                "kez",
                                "-x",
                                std::to_string(columns),
                                "-y",
                                std::to_string(rows),
                                "-c",
                                dir};
  for (const std::string& e : env) {
    args.push_back("-e");
    args.push_back(e);
  }
  // The parentheses make a subshell, so an exit in the command ends only that: after "exit 3" the
  // outer shell goes on and writes 3 to the file.
  args.push_back("(" + shell_command + "); echo $? > " + shell_quoted(status_file_) + "; exec sleep " +
                 std::to_string(held_seconds));
  tmux(args);
  started_ = !tmux({"list-panes", "-t", "kez", "-F", "#{pane_id}"}).empty();
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

std::string TmuxSession::tmux(const std::vector<std::string>& args) const {
  int out[2];
  if (pipe(out) != 0) return {};
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    unsetenv("TMUX");  // a test run inside tmux still gets a server of its own
    sigset_t none;
    sigemptyset(&none);
    // A signal mask survives fork and exec, so a signal blocked in the test process would
    // otherwise stay blocked in tmux.
    sigprocmask(SIG_SETMASK, &none, nullptr);
    std::vector<char*> argv{const_cast<char*>("tmux"), const_cast<char*>("-u"),
                            const_cast<char*>("-f"),   const_cast<char*>("/dev/null"),
                            const_cast<char*>("-S"),   const_cast<char*>(socket_.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execvp("tmux", argv.data());
    // Reached only when exec fails; _exit skips the exit handlers and unflushed stdio buffers
    // inherited from the test process.
    _exit(127);
  }
  // The parent must drop its own write end, or the read loop below would never see end of file.
  close(out[1]);
  std::string got;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  close(out[0]);
  waitpid(pid, nullptr, 0);
  return got;
}

void TmuxSession::type(std::string_view text) { tmux({"send-keys", "-t", "kez", "-l", std::string(text)}); }

void TmuxSession::press(const std::string& key) { tmux({"send-keys", "-t", "kez", key}); }

void TmuxSession::resize(int columns, int rows) {
  tmux({"resize-window", "-t", "kez", "-x", std::to_string(columns), "-y", std::to_string(rows)});
}

std::vector<std::string> TmuxSession::screen() const {
  return lines_of(tmux({"capture-pane", "-p", "-N", "-t", "kez"}));
}

std::pair<int, int> TmuxSession::cursor() const {
  std::istringstream in(tmux({"display-message", "-p", "-t", "kez", "#{cursor_x} #{cursor_y}"}));
  int x = -1, y = -1;
  in >> x >> y;
  // tmux counts from 0, so "0 0" becomes {1, 1}. With no output x and y stay -1, and the result
  // {0, 0} is no real position.
  return {x + 1, y + 1};
}

std::string TmuxSession::screen_with_attributes() const { return tmux({"capture-pane", "-p", "-e", "-t", "kez"}); }

bool TmuxSession::wait_until(const std::function<bool(const std::vector<std::string>&)>& ok, int timeout_ms) const {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    if (ok(screen())) return true;
    usleep(poll_us);
  } while (Clock::now() < end);
  // A last look after the deadline catches what appeared during the final sleep.
  return ok(screen());
}

bool TmuxSession::wait_for(std::string_view text, int timeout_ms) const {
  return wait_until(
      [text](const std::vector<std::string>& rows) { return joined(rows).find(text) != std::string::npos; },
      timeout_ms);
}

std::optional<int> TmuxSession::wait_for_exit(int timeout_ms) const {
  const auto end = Clock::now() + std::chrono::milliseconds(timeout_ms);
  do {
    // The file is opened anew at each turn. It is missing until the program ends, and empty
    // between the shell's creating it and echo's writing; in both cases the extraction fails and
    // the loop goes on.
    std::ifstream in(status_file_);
    int status = 0;
    if (in >> status) return status;
    usleep(poll_us);
  } while (Clock::now() < end);
  return std::nullopt;
}

}  // namespace test_support
