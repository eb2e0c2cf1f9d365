#pragma once
// A signal wakes the machine at once, wherever it sleeps: its handler writes a
// byte into a pipe whose reading end is among the descriptors the machine
// waits on. Without it a signal that came between the machine's last look at
// its flags and its sleep would wait for the sleep to end, which, with nothing
// else to do, is never.

namespace platform {

// Makes the pipe; later calls do nothing. False when the host gives none (the
// machine then wakes for signals only while it is inside its wait).
bool open_signal_wake();
// For a signal handler: safe there, and harmless before the pipe is made.
void signal_wake();
// The pipe's reading end; -1 before it is made.
int signal_wake_fd();
// Empties the pipe once the machine is awake.
void drain_signal_wake();

}  // namespace platform
