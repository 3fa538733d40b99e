// Roles are read back from the kernel, per thread: the role's thread has
// them, and the thread that started it keeps its own.
#include "system/threadrole.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace {

struct Seen {
    bool answered = false;
    int nice = 0;
    // No scheduling policy is numbered -1, so a reading that was never taken cannot pass for
    // SCHED_OTHER, which is 0.
    int policy = -1;
    long ioprio = -1;
};

Seen readCurrentThread() {
    Seen s;
    // Linux keeps the nice value per thread, so the thread id selects the caller's own value.
    const id_t tid = id_t(syscall(SYS_gettid));
    errno = 0;
    s.nice = getpriority(PRIO_PROCESS, tid);
    s.policy = sched_getscheduler(0);
    s.ioprio = syscall(SYS_ioprio_get, 1 /* IOPRIO_WHO_PROCESS */, 0);
    return s;
}

// The class sits above bit 13 and the level below it: ioprio(2, 7) is 16384 + 7 = 16391.
constexpr long ioprio(int cls, int level) { return (long(cls) << 13) | level; }

struct RoleCase {
    const char* name;
    QOVThreadRole role;
    int policy;
    bool lowestBestEffortIo;
};

TEST(ThreadRole, EachRoleReachesItsOwnThreadOnly) {
    const Seen before = readCurrentThread();
    const RoleCase cases[] = {
        {"serves", QOVThreadRole::kServes, SCHED_OTHER, false},
        {"background", QOVThreadRole::kBackground, SCHED_BATCH, true},
    };
    for (const RoleCase& c : cases) {
        SCOPED_TRACE(c.name);
        Seen seen;
        Seen inherited;
        Seen twice;
        std::thread worker([&] {
            // Read before the role is set, as the baseline for a role that must leave the I/O
            // priority alone.
            inherited = readCurrentThread();
            seen.answered = QOVSetCurrentThreadRole(c.role);
            const Seen after = readCurrentThread();
            seen.nice = after.nice;
            seen.policy = after.policy;
            seen.ioprio = after.ioprio;
            QOVSetCurrentThreadRole(c.role);
            twice = readCurrentThread();
        });
        // The worker writes these locals by reference, so they may be read only after the join.
        worker.join();
        EXPECT_TRUE(seen.answered);
        // A new thread starts with its creator's nice value, and 19 is the ceiling: 0 becomes 10,
        // 15 becomes 19.
        EXPECT_EQ(seen.nice, std::min(before.nice + 10, 19));
        // A second call lowers no further.
        EXPECT_EQ(twice.nice, seen.nice);
        EXPECT_EQ(seen.policy, c.policy);
        if (c.lowestBestEffortIo) {
            EXPECT_EQ(seen.ioprio, ioprio(2, 7));
        } else {
            EXPECT_EQ(seen.ioprio, inherited.ioprio);
        }
    }
    const Seen after = readCurrentThread();
    EXPECT_EQ(after.nice, before.nice);
    EXPECT_EQ(after.policy, before.policy);
    EXPECT_EQ(after.ioprio, before.ioprio);
}

}  // namespace
