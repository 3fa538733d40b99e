// A program started as a user starts it on the benchmark's private X server:
// posix_spawn with no shell, its output to /dev/null, a home of its own and
// the display and cookie of the server, with none of the caller's
// simulated machine or platform choices in its environment.
#pragma once

#include "bench/app/support/xwatcher.h"

#include <string>
#include <vector>

#include <sys/types.h>

namespace benchx {

struct DisplayProgram {
    std::string path;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;  // "NAME=value", added
};

// The process, or 0 when it could not be started.
pid_t spawnOnDisplay(const DisplayProgram& program, const std::string& home, const std::string& display,
                     const std::string& authority);

// Waits for the process; ms from start until it ended, -1 after timeoutMs
// (then killed).
double waitExit(pid_t pid, Clock::time_point start, double timeoutMs);

}  // namespace benchx
