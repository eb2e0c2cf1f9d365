#pragma once
// The fixed texts a program prints before it ends: its usage and help screens.

#include <cstdio>
#include <span>

// Writes each text to `stream`, followed by `after_each`, and ends the program
// with `status`.
[[noreturn]] void print_texts_and_exit(std::FILE* stream, std::span<const char* const> texts,
                                       const char* after_each, int status);
