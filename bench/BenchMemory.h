// SPDX-License-Identifier: GPL-3.0-or-later
// The process's resident memory from the kernel, for benchmarks that print peaks.
#pragma once

#include <cstring>
#include <fstream>
#include <string>

namespace benchmemory {

// Kilobytes of a "VmXXX:" line of /proc/self/status.
inline long StatusKb(const char* key)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0)
            return std::stol(line.substr(std::strlen(key)));
    return 0;
}

// Resets the process's peak resident size to its current one.
inline void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

} // namespace benchmemory
