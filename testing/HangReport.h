// SPDX-License-Identifier: GPL-3.0-or-later
// What a test program, or a child process of a test, that overran its bound was doing,
// for the message of the bound that cuts it: its last lines and the stacks of its
// threads, where the machine has eu-stack or gdb and lets it attach.
#pragma once

#include <string>

#include <sys/types.h>

namespace hangreport {

// The environment variable that gives a test program its bound in seconds, the one
// ctest kills it at (cmake sets both from one number): a little before it, the program
// says which test runs and where its threads are.
inline constexpr char kProgramBoundVariable[] = "RIVELA_TEST_BOUND_SECONDS";

// Every thread's backtrace, or a line saying why there is none. The process stands still
// while eu-stack (gdb where it is missing) reads it, for at most that many seconds; what
// the tool printed before it was cut stays. The caller may be a thread of the process itself.
std::string ThreadStacks(pid_t pid, int boundSeconds = 120);

// The text's last lines, at most that many.
std::string LastLines(const std::string& text, int count);

// Ends every process below this one (children, theirs, ...): a stand-in, a page engine
// and its helpers do not outlive a program that its bound ends. A process that ends
// while the scan reads it is skipped.
void EndChildProcesses();

// Watches the program's bound (kProgramBoundVariable; nothing without it), counted from
// ctest's start of the command: says at once which stack tool the report will use; a
// quarter of the bound before it (15 s to 120 s), says what runs (where's answer, read
// from the watching thread) and where every thread is, the tool's output passed on as it
// comes; a few seconds before the bound, should the program still run, says what runs
// then, ends the child processes, removes the folder given (the program's private home,
// with the case folders inside it) and ends the program with exit code 1. Whatever a step
// throws (where's too) is said, and the watch goes on to its end.
void WatchProgramBound(std::string (*where)(), std::string removeAtBound = {});

} // namespace hangreport
