#pragma once
// DOS services the programs use: the switch character, the console status and
// unechoed key read of the line-mode programs, files with raw byte access under
// DOS name rules, the command interpreter, the standard streams and the
// run-time's error printer.

#include <cstdint>
#include <cstdio>
#include <string>

#include "util/whole_file.h"

namespace platform {

// INT 21h, AX=3700h. The DOS switch character, "/" unless SWITCHAR says otherwise.
char dos_switch_char();
void set_switch_char(char c);

// INT 21h, AH=0Bh: is a key waiting? Lets time pass (a wait loop's turn).
bool dos_key_waiting();
// INT 21h, AH=07h: one key without echo; an extended key gives 0, then its scan code.
int dos_read_key();

// Opens a file under DOS name rules: "\" and "/" both separate directories, and a
// name is matched against its directory without regard to case when it does not
// exist as written. Mode as fopen's. Sets errno on failure.
std::FILE* dos_fopen(const char* name, const char* mode);
// The host path that a DOS name resolves to (as dos_fopen would open it).
std::string dos_resolve(const char* name);
// What a name is when it is there but is no file to read or replace ("a FIFO",
// "a directory", "a character device", "a block device", "a socket"); empty
// for a regular file and for a name that is not there, which opening tells.
// Looked at without opening, so a FIFO does not block.
std::string dos_not_a_file(const char* name);
// "x.chd is a FIFO, not a file": what a reader that needs a file says of one.
std::string not_a_file_text(const char* name, const std::string& kind);

// The folder where the user keeps the suite's settings files on this host, for
// a program that finds none in the current directory. The host sets it from its
// environment; empty (no such folder) until then, as in tests.
void set_user_config_dir(const std::string& dir);
// The path of `file` in that folder, or empty when there is none.
std::string user_config_path(const char* file);
// The suite's state folder on this host (where the virtual keyboard keeps its
// memory), for what a program must not lose and cannot write where it was
// asked to. Empty (none) until the host sets it, as in tests.
void set_user_state_dir(const std::string& dir);
const std::string& user_state_dir();
// The state folder made where it is missing: 0, or the host's error number.
int make_user_state_dir();

// Opens an existing file for reading under DOS name rules without ever
// blocking: a FIFO, a device or a socket is not opened, and `kind` says what it
// is (nullptr, errno 0). Otherwise as dos_fopen(name, "rb").
std::FILE* dos_open_regular(const char* name, std::string& kind);

// Whether a whole-file write of `name` could be made now: its folder exists
// and may be written, and the name is not a folder. 0, or the host's error
// number of what stands in the way.
int dos_writable_error(const char* name);
// Whether a file (or anything else) of this DOS name exists.
bool dos_exists(const char* name);

// Writes a file the user keeps whole or not at all (write_whole_file) under DOS
// name rules: the name resolves as dos_fopen's would, and a new file gets
// user_file_mode less the umask, as a created file always did.
WholeWrite dos_write_file(const char* name, FileParts parts);

// Writes `text` on the standard output and waits for a line on the standard
// input, which is ignored (the pause after a DOS command). Ctrl-C there is no
// way out of the editor; SIGTERM or SIGHUP ends the program as anywhere else.
void dos_wait_for_enter(const char* text);

// The name of `path` as seen from the current directory: relative when the path
// lies below it, else as given.
std::string dos_relative_name(const std::string& path);

// Runs the command interpreter (COMSPEC): `command` empty starts an interactive
// one. Gives the interpreter's exit status (128 + the signal's number when a
// signal ended it), or -1 when it could not be started.
int dos_run_command(const std::string& command);

// The standard streams of the running program (a test may point them at files).
std::FILE* std_in();
std::FILE* std_out();
std::FILE* std_err();

// The run-time's error number and its printer, which speak from DOS's table of
// error texts, not the host's.
namespace dos_error {
constexpr int invalid_argument = 19;  // "Invalid argument"
constexpr int arg_list_too_big = 20;  // "Arg list too big"
}  // namespace dos_error
void set_dos_errno(int e);
int dos_errno();
const char* dos_strerror(int e);
// "text: system text\n" on the error stream, as perror() does.
void dos_perror(const char* text);

}  // namespace platform
