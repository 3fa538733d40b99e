// Worker threads of the base library.
//
// A thread runs either a function attached with its context or the object's
// own Run. It is stopped cooperatively: Stop sets the terminate flag, which
// the body polls through IsTerminateRequested, and joins the thread. Nothing
// kills a thread, and no thread is ever left running detached: a thread that
// outlives Stop's time-out stays joinable, and the destructor joins it.
#pragma once

class QOVThread;
class QOVThreadImpl;

typedef void (*QOVThreadFunction)(QOVThread* thread, void* context);

class QOVThread {
public:
    QOVThread();
    // Stops with an unlimited wait: blocks until the thread has returned.
    // A class that overrides Run or its steps must stop the thread in its
    // own destructor, before the parts the body uses are gone.
    virtual ~QOVThread();

    QOVThread(const QOVThread&) = delete;
    QOVThread& operator=(const QOVThread&) = delete;

    // 2 when a thread runs afterwards (also when one already existed; a
    // thread that returned on its own keeps its place until Stop), -2 when
    // the platform refused to create one.
    virtual int Start();
    // Sets the terminate flag and waits up to timeoutMs (-1 without limit)
    // for the thread to return, then releases it: 2. When it has not
    // returned in time the answer is -3 and the thread stays joinable, to
    // be stopped again (the destructor does so). A time-out of 0 therefore
    // polls: 2 when the thread had already returned, else -3; the thread is
    // never detached. -2 when the wait failed (a thread stopping itself).
    virtual int Stop(int timeoutMs);
    // No thread can be terminated safely from outside: -2 while a thread
    // runs, 2 when there is none to kill.
    virtual int Kill(int exitCode);
    virtual bool IsActive();
    virtual bool IsCurrentThread();
    // Codes 1 lowest, 2 normal (default), 3 highest, 4 time critical,
    // 5 above normal. Before Start the code is only stored. A code outside
    // the table is stored and answered with -4 once a thread exists. Where
    // the process may not raise priorities the thread keeps normal priority,
    // which is not an error: logged once per process, answered 2.
    virtual int SetPriority(int code);
    // Writes the stored code; -5 for a null output.
    virtual int GetPriority(int* code);

    // The overridable body: SetUp, then Loop while it answers true and no
    // stop was asked, then CleanUp, whose result Run answers (0 from SetUp
    // ends at once with 0).
    virtual int Run();
    virtual int ThreadSetUp();
    virtual bool ThreadLoop();
    virtual int ThreadCleanUp();

    // Polled by the body without a lock; true when the object has no impl.
    virtual bool IsTerminateRequested();
    // Attach before Start: the function is read when the thread starts.
    virtual int Attach(QOVThreadFunction function, void* context);
    // Per-thread options do not exist on this platform: always -2.
    virtual int SetThreadOption(int value);

private:
    QOVThreadImpl* m_impl;
};
