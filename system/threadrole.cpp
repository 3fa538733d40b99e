#include "system/threadrole.h"

#include <errno.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {

// Ten steps below the process (weight 110 against a frame thread's 1024):
// about a tenth of a core they share, and CFS lets the frame thread
// preempt it on waking. Counted from the process, not the thread, so that
// setting a role twice lowers once, and a program started under nice keeps
// the same distance.
constexpr int kNiceStepsGivingWay = 10;
constexpr int kNiceLowest = 19;

// ioprio_set(2) has no glibc wrapper. The lowest best-effort level rather
// than the idle class: an idle-class read can wait as long as a capture
// writes, and a probe that never ends leaves its bin item unread.
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioLowestLevel = 7;

bool lowerCpu(bool batch) {
    bool ok = true;
    if (batch) {
        sched_param param{};
        param.sched_priority = 0;
        // pid 0 is the calling thread alone on Linux.
        ok = sched_setscheduler(0, SCHED_BATCH, &param) == 0;
    }
    // With a thread id, getpriority and setpriority read and set that
    // thread only; with the process id, its first thread.
    const id_t tid = id_t(syscall(SYS_gettid));
    errno = 0;
    const int process = getpriority(PRIO_PROCESS, id_t(getpid()));
    const int current = getpriority(PRIO_PROCESS, tid);
    if (errno != 0) return false;
    // Never a step up: that would need a privilege.
    const int wanted = std::max(current, std::min(process + kNiceStepsGivingWay, kNiceLowest));
    if (wanted == current) return ok;
    return setpriority(PRIO_PROCESS, tid, wanted) == 0 && ok;
}

bool lowerIo() {
    const long value = (long(kIoprioClassBestEffort) << kIoprioClassShift) | kIoprioLowestLevel;
    return syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, value) == 0;
}

}  // namespace

bool QOVSetCurrentThreadRole(QOVThreadRole role) {
    switch (role) {
        case QOVThreadRole::kServes:
            return lowerCpu(false);
        case QOVThreadRole::kBackground: {
            const bool cpu = lowerCpu(true);
            return lowerIo() && cpu;
        }
    }
    return false;
}
