#include "platform/dos.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/machine.h"
#include "platform/program.h"
#include "util/signal_wake.h"

extern char** environ;

namespace platform {

namespace {
char switch_char = '/';
std::string user_config_dir;
std::string user_state_folder;
// Without the signal wake, how long a stop may wait while the pause waits for Enter.
constexpr int stop_check_ms = 50;
constexpr int no_timeout = -1;  // poll() waits until a descriptor is ready
int error_number = 0;
std::optional<std::uint8_t> pending_scan;  // the second half of an extended key

// The run-time's error texts, by DOS error number.
constexpr std::array<const char*, 36> dos_error_texts{
    "Error 0",
    "Invalid function number",
    "No such file or directory",
    "Path not found",
    "Too many open files",
    "Permission denied",
    "Bad file number",
    "Memory arena trashed",
    "Not enough memory",
    "Invalid memory block address",
    "Invalid environment",
    "Invalid format",
    "Invalid access code",
    "Invalid data",
    "Unknown error",
    "No such device",
    "Attempted to remove current directory",
    "Not same device",
    "No more files",
    "Invalid argument",
    "Arg list too big",
    "Exec format error",
    "Cross-device link",
    "Unknown error",
    "Unknown error",
    "Unknown error",
    "Unknown error",
    "Unknown error",
    "Unknown error",
    "Unknown error",
    "Unknown error",
    "Unknown error",
    "Unknown error",
    "Math argument",
    "Result too large",
    "File already exists",
};

bool exists(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

// The entry of `dir` whose name equals `name` without regard to case.
std::optional<std::string> find_ignoring_case(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  std::optional<std::string> found;
  while (dirent* e = readdir(d)) {
    if (strcasecmp(e->d_name, name.c_str()) == 0) {
      found = e->d_name;
      break;
    }
  }
  closedir(d);
  return found;
}
// While it lives, Ctrl-C and Ctrl-\\ on the terminal reach the command, not us.
class IgnoreBreaks {
 public:
  IgnoreBreaks() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGINT, &ignore, &saved_int_);
    sigaction(SIGQUIT, &ignore, &saved_quit_);
  }
  ~IgnoreBreaks() {
    sigaction(SIGINT, &saved_int_, nullptr);
    sigaction(SIGQUIT, &saved_quit_, nullptr);
  }
  IgnoreBreaks(const IgnoreBreaks&) = delete;
  IgnoreBreaks& operator=(const IgnoreBreaks&) = delete;

 private:
  struct sigaction saved_int_ {};
  struct sigaction saved_quit_ {};
};

}  // namespace

void set_user_config_dir(const std::string& dir) { user_config_dir = dir; }
std::string user_config_path(const char* file) {
  return user_config_dir.empty() ? std::string() : user_config_dir + "/" + file;
}

void set_user_state_dir(const std::string& dir) { user_state_folder = dir; }
const std::string& user_state_dir() { return user_state_folder; }

int make_user_state_dir() {
  if (user_state_folder.empty()) return ENOENT;
  // Each folder on the way, as `mkdir -p` makes them.
  std::error_code error;
  std::filesystem::create_directories(user_state_folder, error);
  return error.value();
}

namespace {
const char* special_kind(mode_t mode) {
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISSOCK(mode)) return "a socket";
  return "a special file";
}
}  // namespace

std::string not_a_file_text(const char* name, const std::string& kind) {
  return std::string(name) + " is " + kind + ", not a file";
}

std::FILE* dos_open_regular(const char* name, std::string& kind) {
  kind.clear();
  const std::string path = dos_resolve(name);
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never
  // come; what it is shows only once it is open, so both are looked at.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st {};
  if (fd < 0) {
    // A socket is never opened (nor a device this user may not open): what
    // it is is said all the same, not the open's error.
    const int open_error = errno;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
      kind = special_kind(st.st_mode);
      errno = 0;
    } else {
      errno = open_error;
    }
    return nullptr;
  }
  int error = 0;
  if (fstat(fd, &st) != 0) error = errno;
  else if (S_ISDIR(st.st_mode)) error = EISDIR;  // DOS opens no directory as a file
  else if (!S_ISREG(st.st_mode)) kind = special_kind(st.st_mode);
  const int flags = fcntl(fd, F_GETFL);
  if (!error && kind.empty() && (flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)) error = errno;
  std::FILE* f = error || !kind.empty() ? nullptr : fdopen(fd, "rb");
  if (!f) {
    if (!error && kind.empty()) error = errno;
    close(fd);
  }
  errno = error;
  return f;
}

int dos_writable_error(const char* name) {
  int error = 0;
  const std::string path = link_target(dos_resolve(name), error);
  if (error) return error;
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return EISDIR;
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  // The new file is made beside the old one and renamed over it.
  if (access(folder.c_str(), W_OK | X_OK) != 0) return errno;
  return 0;
}

bool dos_exists(const char* name) {
  struct stat st {};
  return lstat(dos_resolve(name).c_str(), &st) == 0;
}

char dos_switch_char() { return switch_char; }
void set_switch_char(char c) { switch_char = c; }

bool dos_key_waiting() {
  if (pending_scan) return true;
  Machine& m = machine();
  m.idle();
  return m.key_waiting();
}

int dos_read_key() {
  if (pending_scan) {
    int s = *pending_scan;
    pending_scan.reset();
    return s;
  }
  Machine& m = machine();
  while (!m.key_waiting()) {
    if (m.keys_ended) {
      // Keys from a file or a pipe that has ended: none will ever come.
      std::fputs("no more keys: the standard input has ended\n", std_err());
      std::fflush(std_err());
      exit_program(1);
    }
    m.idle();
  }
  Key k = m.take_key();
  if (k.extended()) pending_scan = k.scan;
  return k.code;
}

std::string dos_not_a_file(const char* name) {
  struct stat st {};
  if (stat(dos_resolve(name).c_str(), &st) != 0 || S_ISREG(st.st_mode)) return {};
  return S_ISDIR(st.st_mode) ? "a directory" : special_kind(st.st_mode);
}

std::string dos_resolve(const char* name) {
  std::string path(name);
  for (char& c : path)
    if (c == '\\') c = '/';
  if (path.empty() || exists(path)) return path;
  // Walk the components, taking each as the directory spells it.
  std::string resolved = path[0] == '/' ? "/" : "";
  std::string_view rest(path);
  if (path[0] == '/') rest.remove_prefix(1);
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string part(rest.substr(0, slash));
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (part.empty()) continue;
    std::string candidate = resolved + part;
    if (!exists(candidate) && part != "." && part != "..") {
      if (std::optional<std::string> match = find_ignoring_case(resolved, part)) candidate = resolved + *match;
    }
    resolved = candidate;
    if (!rest.empty()) resolved += '/';
  }
  return resolved;
}

std::FILE* dos_fopen(const char* name, const char* mode) {
  std::string path = dos_resolve(name);
  // DOS opens no directory as a file; the host would, and reading it fails.
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = EISDIR;
    return nullptr;
  }
  return std::fopen(path.c_str(), mode);
}

WholeWrite dos_write_file(const char* name, FileParts parts) {
  return write_whole_file(dos_resolve(name), parts, user_file_mode);
}

int dos_run_command(const std::string& command) {
  const char* comspec = std::getenv("COMSPEC");
  const char* shell = std::getenv("SHELL");
  std::string interpreter = comspec && *comspec ? comspec : shell && *shell ? shell : "/bin/sh";
  std::vector<char*> argv;
  std::string dash_c = "-c";
  std::string cmd = command;
  argv.push_back(interpreter.data());
  if (!command.empty()) {
    argv.push_back(dash_c.data());
    argv.push_back(cmd.data());
  }
  argv.push_back(nullptr);
  // As system() does: a Ctrl-C typed at the command is the command's, and the
  // editor, with the user's unsaved voices, goes on afterwards.
  IgnoreBreaks quiet;
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  // What the editor ignores for its own writes is no business of the command's.
  for (int sig : failing_write_signals) sigaddset(&defaults, sig);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = 0;
  int spawned = posix_spawnp(&pid, interpreter.c_str(), nullptr, &attr, argv.data(), environ);
  posix_spawnattr_destroy(&attr);
  if (spawned != 0) return -1;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void dos_wait_for_enter(const char* text) {
  std::FILE* out = std_out();
  std::fputs(text, out);
  std::fflush(out);
  IgnoreBreaks quiet;
  std::FILE* in = std_in();
  if (in == stdin) {
    // Byte by byte from the descriptor: what is typed after the line stays
    // there for the console, instead of in a stdio buffer it never reads.
    char c = 0;
    for (;;) {
      // A break is the command's, but SIGTERM or SIGHUP ends the program here
      // as anywhere else, not once somebody presses Enter. A stop that comes
      // after the look for one wakes the poll through the signal wake; without
      // it, the wait looks again between short polls.
      check_stop_request();
      const int wake_fd = signal_wake_fd();
      std::array<pollfd, 2> fds{{{STDIN_FILENO, POLLIN, 0}, {wake_fd, POLLIN, 0}}};
      const int ready = poll(fds.data(), fds.size(), wake_fd >= 0 ? no_timeout : stop_check_ms);
      if (ready < 0 && errno != EINTR) return;
      if (fds[1].revents != 0) drain_signal_wake();
      if (ready <= 0 || fds[0].revents == 0) continue;
      ssize_t n = read(STDIN_FILENO, &c, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || c == '\n') return;
    }
  }
  for (int c = std::fgetc(in); c != EOF && c != '\n'; c = std::fgetc(in)) {}
  std::clearerr(in);
}

std::string dos_relative_name(const std::string& path) {
  char* cwd = getcwd(nullptr, 0);
  if (!cwd) return path;
  std::string dir(cwd);
  std::free(cwd);
  if (dir != "/") dir += '/';
  if (path.size() > dir.size() && path.compare(0, dir.size(), dir) == 0) return path.substr(dir.size());
  return path;
}

std::FILE* std_in() { return has_machine() ? machine().in : stdin; }
std::FILE* std_out() { return has_machine() ? machine().out : stdout; }
std::FILE* std_err() { return has_machine() ? machine().err : stderr; }

void set_dos_errno(int e) { error_number = e; }
int dos_errno() { return error_number; }

const char* dos_strerror(int e) {
  if (e < 0 || static_cast<std::size_t>(e) >= dos_error_texts.size()) return "Unknown error";
  return dos_error_texts[static_cast<std::size_t>(e)];
}

void dos_perror(const char* text) {
  std::FILE* f = std_err();
  std::fprintf(f, "%s: %s\n", text, dos_strerror(error_number));
  std::fflush(f);
}

}  // namespace platform
