// SPDX-License-Identifier: GPL-3.0-or-later
// What a test program, or a child process of a test, that overran its bound was doing,
// for the message of the bound that cuts it: its last lines and the stacks of its
// threads, where the machine has gdb and lets it attach.
#pragma once

#include <string>

#include <sys/types.h>

namespace hangreport {

// The environment variable that gives a test program its bound in seconds, the one
// ctest kills it at (cmake sets both from one number): a little before it, the program
// says which test runs and where its threads are.
inline constexpr char kProgramBoundVariable[] = "RIVELA_TEST_BOUND_SECONDS";

// Every thread's backtrace, or a line saying why there is none. The process stands still
// while gdb reads it; gdb is given at most that many seconds. The caller may be a thread
// of the process itself.
std::string ThreadStacks(pid_t pid, int boundSeconds = 120);

// The text's last lines, at most that many.
std::string LastLines(const std::string& text, int count);

} // namespace hangreport
