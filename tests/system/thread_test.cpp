/*
 * Exercises QOVThread with real kernel threads: start and stop, time-outs, priorities, exceptions,
 * and bodies that stop or delete their own object. A test usually attaches a small body function
 * together with a context struct; the body notes what it saw in atomics and signals an event, and
 * the test waits for that event before judging the running thread. The context is declared before
 * the thread object, so it is destroyed after it and outlives a body that the destructor still has
 * to join. Tests about priorities and exceptions also read the log through a TestRing, and the
 * test that gives up privileges runs in a child process.
 */
#include "system/qovevent.h"
#include "system/qovresult.h"
#include "system/thread.h"
#include "tests/system/support/testring.h"

#include <gtest/gtest.h>

#include <dirent.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <linux/capability.h>
#include <pthread.h>
#include <sched.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The threads of this process as the kernel counts them.
int TaskCount() {
    DIR* tasks = opendir("/proc/self/task");
    if (!tasks) return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks)) {
        // Each thread has a directory named by its id, so skipping names with a leading dot drops
        // just "." and "..".
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(tasks);
    return count;
}

// What a worker saw, filled from inside the thread.
struct Probe {
    std::atomic<int> runs{0};
    std::atomic<bool> stopSeen{false};
    std::atomic<bool> wasCurrent{false};
    std::atomic<QOVThread*> thread{nullptr};
    std::atomic<pid_t> tid{0};
    QOVEvent started{true};
};

// The engines' way: poll the terminate flag, wait briefly for work.
void Worker(QOVThread* thread, void* context) {
    auto* probe = static_cast<Probe*>(context);
    probe->thread = thread;
    probe->tid = pid_t(gettid());
    probe->wasCurrent = thread->IsCurrentThread();
    ++probe->runs;
    // Signalled after the fields above are filled, so a test woken by it finds them set. stopSeen
    // comes later and is meaningful only once Stop has joined the thread.
    probe->started.Signal();
    // Nobody else can reach this local event, so each wait on it runs out and serves as a short
    // pause between two looks at the flag.
    QOVEvent idle;
    while (!thread->IsTerminateRequested()) idle.WaitForSignal(5);
    probe->stopSeen = true;
}

// Polls up to 2000 times, at least two seconds in all, and then returns without reporting failure.
// A caller that relies on the end has to check IsActive or call Stop itself.
void WaitUntilEnded(QOVThread& t) {
    for (int i = 0; i < 2000 && t.IsActive(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool HasCapability(int capability) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    // Version 3 spreads the capability set over two 32-bit words. CAP_SYS_NICE is 23, so it is bit
    // 23 of word 0; number 38 would be bit 6 of word 1.
    return data[capability / 32].effective & (1u << (capability % 32));
}

// Whether this process may give a thread that nice value.
bool MayUseNice(int nice) {
    if (nice >= 0 || HasCapability(CAP_SYS_NICE)) return true;
    rlimit limit{};
    // The limit is stored as 20 minus the lowest nice value allowed, since an rlimit cannot be
    // negative. Nice -5 needs a limit of at least 25, and -20 needs 40.
    return getrlimit(RLIMIT_NICE, &limit) == 0 && rlim_t(20 - nice) <= limit.rlim_cur;
}

// Linux keeps the nice value per thread, so PRIO_PROCESS with a thread id reads that one thread
// and not the whole process.
int NiceOf(pid_t tid) {
    errno = 0;
    return getpriority(PRIO_PROCESS, id_t(tid));
}

}  // namespace

TEST(QOVThread, AttachedFunctionRunsWithItsContextAndStopsCooperatively) {
    Probe probe;
    QOVThread t;
    EXPECT_FALSE(t.IsActive());
    ASSERT_EQ(t.Attach(Worker, &probe), QOV_SUCCESS);
    ASSERT_EQ(t.Start(), QOV_SUCCESS);
    ASSERT_EQ(probe.started.WaitForSignal(5000), QOV_SUCCESS);
    EXPECT_EQ(probe.thread.load(), &t);
    EXPECT_TRUE(probe.wasCurrent.load());
    EXPECT_FALSE(t.IsCurrentThread());
    EXPECT_TRUE(t.IsActive());
    EXPECT_FALSE(t.IsTerminateRequested());

    EXPECT_EQ(t.Start(), QOV_SUCCESS) << "a second Start leaves the one thread";
    EXPECT_EQ(t.Stop(QOV_WAIT_FOREVER), QOV_SUCCESS);
    EXPECT_TRUE(probe.stopSeen.load());
    // Still one run, which shows that the second Start did not launch the body again.
    EXPECT_EQ(probe.runs.load(), 1);
    EXPECT_FALSE(t.IsActive());
    EXPECT_TRUE(t.IsTerminateRequested()) << "the flag stays set until the next Start";

    // Stopped is as created: it starts again, with the flag cleared.
    probe.started.Clear();
    // The event and this mark are both reset so that the checks below can only be met by the
    // second run. The run counter is left alone and goes from 1 to 2.
    probe.stopSeen = false;
    ASSERT_EQ(t.Start(), QOV_SUCCESS);
    ASSERT_EQ(probe.started.WaitForSignal(5000), QOV_SUCCESS);
    EXPECT_EQ(probe.runs.load(), 2);
    EXPECT_EQ(t.Stop(1000), QOV_SUCCESS);
    EXPECT_TRUE(probe.stopSeen.load());
}

TEST(QOVThread, StopOfThreadNeverStartedDoesNothing) {
    QOVThread t;
    EXPECT_EQ(t.Stop(0), QOV_SUCCESS);
    EXPECT_EQ(t.Stop(QOV_WAIT_FOREVER), QOV_SUCCESS);
    // With no thread to stop, Stop must leave the flag clear, and even the unlimited wait above
    // has to return at once.
    EXPECT_FALSE(t.IsTerminateRequested());
    EXPECT_EQ(t.Kill(0), QOV_SUCCESS);
}

namespace {

// Ignores the terminate flag until released: a body slower than its Stop.
struct Slow {
    QOVEvent started{true};
    QOVEvent release{true};
    std::atomic<bool> returned{false};
};

void SlowWorker(QOVThread*, void* context) {
    auto* s = static_cast<Slow*>(context);
    s->started.Signal();
    s->release.WaitForSignal(QOV_WAIT_FOREVER);
    // Set last, so a test that finds it true after a join knows the body ran to its end and was
    // not cut off.
    s->returned = true;
}

}  // namespace

TEST(QOVThread, StopThatTimesOutKeepsTheThreadJoinable) {
    Slow slow;
    QOVThread t;
    t.Attach(SlowWorker, &slow);
    ASSERT_EQ(t.Start(), QOV_SUCCESS);
    slow.started.WaitForSignal(5000);

    EXPECT_EQ(t.Stop(30), QOV_TIMEOUT);
    EXPECT_TRUE(t.IsActive());
    EXPECT_TRUE(t.IsTerminateRequested());
    // A time-out of 0 polls; it never leaves the thread running detached.
    EXPECT_EQ(t.Stop(0), QOV_TIMEOUT);
    EXPECT_TRUE(t.IsActive());
    EXPECT_EQ(t.Start(), QOV_SUCCESS);
    EXPECT_TRUE(t.IsTerminateRequested()) << "Start on a live thread changes nothing";

    // Has to come before the unlimited Stop: the body ignores the terminate flag, and the join
    // would otherwise never finish.
    slow.release.Signal();
    EXPECT_EQ(t.Stop(QOV_WAIT_FOREVER), QOV_SUCCESS);
    EXPECT_TRUE(slow.returned.load());
    EXPECT_FALSE(t.IsActive());
}

TEST(QOVThread, StopWithZeroTimeOutReleasesThreadThatHasReturned) {
    Slow slow;
    QOVThread t;
    t.Attach(SlowWorker, &slow);
    // Released in advance, so the body runs straight through and returns without any help from the
    // test.
    slow.release.Signal();
    ASSERT_EQ(t.Start(), QOV_SUCCESS);
    WaitUntilEnded(t);
    EXPECT_FALSE(t.IsActive());
    EXPECT_EQ(t.Start(), QOV_SUCCESS) << "a returned thread keeps its place until Stop";
    // Starts as a time-out so that the loop is entered. IsActive can turn false slightly before
    // the thread can be joined, so a few polls with 0 may still time out.
    int status = QOV_TIMEOUT;
    for (int i = 0; i < 1000 && status == QOV_TIMEOUT; ++i) {
        status = t.Stop(0);
        if (status == QOV_TIMEOUT) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(status, QOV_SUCCESS);
}

TEST(QOVThread, DestructorJoinsThreadThatOutlivedItsStop) {
    // Deleting the object after a timed-out Stop must wait for the body,
    // which still uses its context; ASan reports it if it does not.
    auto* slow = new Slow;
    auto* t = new QOVThread;
    t->Attach(SlowWorker, slow);
    ASSERT_EQ(t->Start(), QOV_SUCCESS);
    slow->started.WaitForSignal(5000);
    EXPECT_EQ(t->Stop(0), QOV_TIMEOUT);
    // The delay makes it likely that the delete below is already waiting when the body is let go.
    std::thread releaser([slow] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        slow->release.Signal();
    });
    delete t;
    EXPECT_TRUE(slow->returned.load());
    // The body may finish, and the delete return, while this helper is still inside Signal on the
    // event in slow. Joining it first keeps that memory alive long enough.
    releaser.join();
    delete slow;
}

TEST(QOVThread, KillIsRefusedWhileThreadRuns) {
    Probe probe;
    QOVThread t;
    t.Attach(Worker, &probe);
    t.Start();
    probe.started.WaitForSignal(5000);
    EXPECT_EQ(t.Kill(1), QOV_FAILURE);
    EXPECT_TRUE(t.IsActive());
    EXPECT_EQ(t.Stop(QOV_WAIT_FOREVER), QOV_SUCCESS);
}

namespace {

// The overridable body: counts its steps.
class CountingThread : public QOVThread {
public:
    // The join has to happen here and not in the base destructor. By then the counters and the
    // overrides of this class would be gone while the thread might still be calling them.
    ~CountingThread() override { Stop(QOV_WAIT_FOREVER); }
    int ThreadSetUp() override {
        ++setUps;
        return setUpResult;
    }
    bool ThreadLoop() override {
        // The call that ends the loop is counted too: with a limit of 3, the first two calls
        // answer true, the third answers false, and loops stands at 3.
        if (++loops >= loopLimit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return true;
    }
    int ThreadCleanUp() override {
        ++cleanUps;
        return 7;
    }
    // These two are plain ints because they are written before Start and only read afterwards.
    int setUpResult = QOV_SUCCESS;
    // Endless in practice: at a millisecond or more per step, 1 << 30 steps take over twelve days.
    int loopLimit = 1 << 30;
    std::atomic<int> setUps{0}, loops{0}, cleanUps{0};
};

}  // namespace

TEST(QOVThread, DefaultRunLoopsUntilStoppedOrLoopEnds) {
    struct Case {
        int setUpResult;
        int loopLimit;
        bool stop;  // end by Stop rather than by the loop
        int setUps, cleanUps;
    };
    // The last row differs from the second only in its set-up answer, yet expects no clean-up. The
    // test therefore relies on QOV_SUCCESS being a value other than 0.
    const Case cases[] = {
        {QOV_SUCCESS, 1 << 30, true, 1, 1},
        {QOV_SUCCESS, 3, false, 1, 1},
        {0, 3, false, 1, 0},  // a set-up answering 0 ends at once
    };
    for (const Case& c : cases) {
        CountingThread t;
        t.setUpResult = c.setUpResult;
        t.loopLimit = c.loopLimit;
        ASSERT_EQ(t.Start(), QOV_SUCCESS);
        // Two counted steps prove that set-up is over and the loop is turning. An earlier Stop
        // could arrive before there was anything to count.
        if (c.stop) {
            while (t.loops.load() < 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            WaitUntilEnded(t);
        }
        EXPECT_EQ(t.Stop(QOV_WAIT_FOREVER), QOV_SUCCESS);
        EXPECT_EQ(t.setUps.load(), c.setUps);
        EXPECT_EQ(t.cleanUps.load(), c.cleanUps);
        // The exact number of steps is checked only when the loop ends itself; after a Stop it
        // depends on timing.
        if (!c.stop && c.setUpResult != 0) {
            EXPECT_EQ(t.loops.load(), c.loopLimit);
        }
        if (c.setUpResult == 0) {
            EXPECT_EQ(t.loops.load(), 0);
        }
    }
}

TEST(QOVThread, PrioritiesMapToNiceValues) {
    // The codes are not in order of strength: 5 is the mildest raise, 3 comes next and 4 is the
    // strongest.
    struct Case {
        int code;
        int nice;
    };
    // Lowering needs no privilege; raising is tried only where it is allowed.
    const Case cases[] = {{1, 10}, {2, 0}, {5, -5}, {3, -10}, {4, -20}};
    for (const Case& c : cases) {
        if (!MayUseNice(c.nice)) continue;
        Probe probe;
        QOVThread t;
        t.Attach(Worker, &probe);
        EXPECT_EQ(t.SetPriority(c.code), QOV_SUCCESS);
        ASSERT_EQ(t.Start(), QOV_SUCCESS);
        probe.started.WaitForSignal(5000);
        // Read once the body has signalled, so a code stored before Start has to be in force by
        // then.
        EXPECT_EQ(NiceOf(probe.tid), c.nice) << "code " << c.code;
        int code = 0;
        EXPECT_EQ(t.GetPriority(&code), QOV_SUCCESS);
        EXPECT_EQ(code, c.code);
        t.Stop(QOV_WAIT_FOREVER);
    }

    // Changed while running, applied at once.
    Probe probe;
    QOVThread t;
    t.Attach(Worker, &probe);
    t.Start();
    probe.started.WaitForSignal(5000);
    EXPECT_EQ(NiceOf(probe.tid), 0);
    EXPECT_EQ(t.SetPriority(1), QOV_SUCCESS);
    EXPECT_EQ(NiceOf(probe.tid), 10);
    EXPECT_EQ(t.GetPriority(nullptr), QOV_NOT_INITIALISED);
    t.Stop(QOV_WAIT_FOREVER);
}

TEST(QOVThread, BadPriorityIsKeptButNotApplied) {
    TestRing ring;
    ASSERT_TRUE(ring.attached());
    ring.SetGroup(0, 1);
    Probe probe;
    QOVThread t;
    t.Attach(Worker, &probe);
    EXPECT_EQ(t.SetPriority(7), QOV_SUCCESS) << "before Start the code is only stored";
    ASSERT_EQ(t.Start(), QOV_SUCCESS);
    probe.started.WaitForSignal(5000);
    // A new thread keeps the nice value it inherited (the test may run under nice).
    EXPECT_EQ(NiceOf(probe.tid), getpriority(PRIO_PROCESS, 0));
    int code = 0;
    t.GetPriority(&code);
    EXPECT_EQ(code, 7);
    EXPECT_EQ(ring.Find("bad thread priority 7").size(), 1u);
    // With the thread running, the code is checked on the spot. 0 and 6 lie just outside the range
    // 1 to 5, whereas 7 was accepted earlier because nothing was running yet.
    EXPECT_EQ(t.SetPriority(0), QOV_BAD_ARGUMENT);
    EXPECT_EQ(t.SetPriority(6), QOV_BAD_ARGUMENT);
    t.Stop(QOV_WAIT_FOREVER);
}

namespace {

bool DropNicePrivilege() {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    const unsigned bit = 1u << (CAP_SYS_NICE % 32);
    // The bit leaves the permitted set as well, or the process could simply switch it on again.
    // The other capabilities go back as capget delivered them.
    data[CAP_SYS_NICE / 32].effective &= ~bit;
    data[CAP_SYS_NICE / 32].permitted &= ~bit;
    if (syscall(SYS_capset, &header, data) != 0) return false;
    // A limit of 0 puts the lowest reachable nice at 20 - 0 = 20, so no raise is allowed through
    // it. The hard limit drops too, which is one reason to do this in a child process.
    const rlimit none{0, 0};
    return setrlimit(RLIMIT_NICE, &none) == 0;
}

// Runs in a child process of its own; answers what went wrong, if anything.
std::string RaiseWithoutPrivilege() {
    if (!DropNicePrivilege()) return "could not drop the privilege";
    TestRing ring;
    if (!ring.attached()) return "no ring";
    ring.SetGroup(0, 1);
    const int inherited = getpriority(PRIO_PROCESS, 0);
    // The three codes that map to negative nice values. A refused raise must still answer
    // QOV_SUCCESS, both before Start and while running, and leave the inherited value in place.
    for (int code : {3, 4, 5}) {
        Probe probe;
        QOVThread t;
        t.Attach(Worker, &probe);
        if (t.SetPriority(code) != QOV_SUCCESS) return "SetPriority before Start failed";
        if (t.Start() != QOV_SUCCESS) return "Start failed";
        probe.started.WaitForSignal(5000);
        if (NiceOf(probe.tid) != inherited) return "priority changed";
        if (t.SetPriority(code) != QOV_SUCCESS) return "SetPriority while running answered an error";
        t.Stop(QOV_WAIT_FOREVER);
    }
    // Every round asks for a raise at Start and again while running, yet the whole process may log
    // the refusal only once. The count is therefore taken after the loop.
    const size_t logged = ring.Find("no privilege").size();
    if (logged != 1) return "logged " + std::to_string(logged) + " times";
    return "";
}

}  // namespace

TEST(QOVThread, RaisingPriorityWithoutPrivilegeKeepsDefaultAndLogsOnce) {
    // In this style the child runs the test binary afresh instead of continuing from a bare fork.
    // It thus starts without the parent's threads and with its log-once state unused.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the verdict and the empty pattern accepts any output. The text on
    // stderr is there so that a failed run shows its reason.
    EXPECT_EXIT(
        {
            const std::string failure = RaiseWithoutPrivilege();
            std::fprintf(stderr, "%s\n", failure.c_str());
            std::exit(failure.empty() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

namespace {

// Covers both kinds of exception: with a context it throws one derived from std::exception,
// without one a plain int that only a catch-all handler can catch.
void Thrower(QOVThread*, void* context) {
    if (context) throw std::runtime_error("boom");
    throw 42;
}

// glibc aborts the process if a catch-all handler swallows this unwind without rethrowing it, so
// merely surviving this row is part of the check.
void Exiter(QOVThread*, void*) {
    pthread_exit(nullptr);  // unwinds with the forced-unwind exception
}

}  // namespace

TEST(QOVThread, CatchAllLogsExceptionsAndLetsForcedUnwindThrough) {
    TestRing ring;
    ASSERT_TRUE(ring.attached());
    ring.SetGroup(0, 1);
    int marker = 0;
    struct Case {
        QOVThreadFunction function;
        void* context;
        size_t messages;
    };
    const Case cases[] = {{Thrower, &marker, 1}, {Thrower, nullptr, 1}, {Exiter, nullptr, 0}};
    for (const Case& c : cases) {
        // The thread object may sit at the same stack address in every round, which makes the
        // expected text identical. Searching from this point keeps messages of earlier rounds out
        // of the count.
        const int32_t since = ring.counter();
        QOVThread t;
        t.Attach(c.function, c.context);
        ASSERT_EQ(t.Start(), QOV_SUCCESS);
        WaitUntilEnded(t);
        EXPECT_FALSE(t.IsActive());
        EXPECT_EQ(t.Stop(QOV_WAIT_FOREVER), QOV_SUCCESS);

        char expected[128];
        std::snprintf(expected, sizeof expected, "QOVThread(%p)::ThreadProcStatic exception in thread function",
                      static_cast<void*>(&t));
        const auto found = ring.Find(expected, since);
        // An ASSERT, because the lines below index the first entry and must not run on an empty
        // result.
        ASSERT_EQ(found.size(), c.messages);
        if (c.messages) {
            EXPECT_EQ(found[0]->group, 0);
            EXPECT_EQ(found[0]->severity, 3);
        }
        // The object stays usable after such an end.
        Probe probe;
        t.Attach(Worker, &probe);
        ASSERT_EQ(t.Start(), QOV_SUCCESS);
        EXPECT_EQ(probe.started.WaitForSignal(5000), QOV_SUCCESS);
        EXPECT_EQ(t.Stop(QOV_WAIT_FOREVER), QOV_SUCCESS);
    }
}

namespace {

void StopSelf(QOVThread* thread, void* context) {
    *static_cast<int*>(context) = thread->Stop(QOV_WAIT_FOREVER);
}

void DeleteSelf(QOVThread* thread, void* context) {
    // The event belongs to the test and not to the thread object, so it can still be signalled
    // after the delete. A woken test thus knows that the object is gone.
    delete thread;
    static_cast<QOVEvent*>(context)->Signal();
}

}  // namespace

TEST(QOVThread, BodyStoppingOrDeletingItsOwnObject) {
    int selfStop = 0;
    QOVThread t;
    t.Attach(StopSelf, &selfStop);
    t.Start();
    WaitUntilEnded(t);
    EXPECT_EQ(selfStop, QOV_FAILURE) << "a thread cannot wait for itself";
    // The refused Stop from inside did not release the thread, so one from outside still has to.
    EXPECT_EQ(t.Stop(QOV_WAIT_FOREVER), QOV_SUCCESS);

    // A body that deletes its object ends on its own without touching it
    // again (ASan), and does not leak (LeakSanitizer) -- also when the body
    // gets there before Start has its answer from pthread_create. On one
    // core the new thread often runs first; the threads started here
    // inherit the core, and many rounds make that order likely (it failed
    // about every second run before the mend).
    const int tasksBefore = TaskCount();
    cpu_set_t cores;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof cores, &cores), 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    // Pins the test to the core it is on at this moment; the mask saved above is put back after
    // the rounds.
    CPU_SET(sched_getcpu(), &one);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof one, &one), 0);
    // Each round's event outlives the test's wait: the body may still be in
    // Signal when the wait returns.
    std::vector<std::unique_ptr<QOVEvent>> done;
    for (int round = 0; round < 1000; ++round) {
        done.push_back(std::make_unique<QOVEvent>());
        // Ownership passes to the body, which deletes the object. Once Start is called the test
        // must not use this pointer again, as the object may be gone before Start even returns.
        auto* self = new QOVThread;
        self->Attach(DeleteSelf, done.back().get());
        ASSERT_EQ(self->Start(), QOV_SUCCESS);
        ASSERT_EQ(done.back()->WaitForSignal(5000), QOV_SUCCESS) << "round " << round;
    }
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof cores, &cores), 0);
    // Until the threads have left, while the sanitizers still watch.
    for (int i = 0; i < 1000 && TaskCount() > tasksBefore; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // These threads have no object left to join them through, so the kernel's count shows whether
    // they have gone. The loop above allows them at least five seconds.
    EXPECT_EQ(TaskCount(), tasksBefore);
}

TEST(QOVThread, FixedAnswers) {
    QOVThread t;
    EXPECT_EQ(t.SetThreadOption(1), QOV_FAILURE);
    EXPECT_FALSE(t.IsCurrentThread());
    int code = 0;
    // Answered without any thread: an object whose priority was never set reports code 2, which
    // maps to nice 0.
    EXPECT_EQ(t.GetPriority(&code), QOV_SUCCESS);
    EXPECT_EQ(code, 2);
}
