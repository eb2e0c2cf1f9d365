#pragma once
// The fixed texts a program prints before it ends: its usage and help screens,
// and its version.

#include <cstdio>
#include <span>

// Writes each text to `stream`, followed by `after_each`, and ends the program
// with `status`.
[[noreturn]] void print_texts_and_exit(std::FILE* stream, std::span<const char* const> texts, const char* after_each,
                                       int status);

// What a host user asks of any program before its options: "--help" or
// "--version", each as a whole argument, whatever the switch character (they win
// over a closing "--" of the "-" switch character), and "-h" when the switch
// character is "/", where it could be no option. Looked for up to an argument
// "--", after which every argument is an operand.
enum class HostRequest { none, help, version };
HostRequest host_request(int argc, char** argv);

// Answers such a request and ends the program with status 0: the help lines and
// then the host lines (each followed by a line end), or "program version", on the
// standard output. Without one it returns, and the options are scanned as ever.
// The host lines are what a program's own help screen, which its /h shows as it
// always did, leaves unsaid about the machine it now runs on.
void answer_host_request(int argc, char** argv, const char* program, std::span<const char* const> help_lines,
                         std::span<const char* const> host_lines = {});
