// The bin's own threads for its probes and thumbnails, and the deadline
// that gives up a probe that never ends.
//
// Its threads take QOVThreadRole::kBackground for their whole life: nobody
// waits on a probe from one frame to the next, and a capture's threads
// must never wait for a core or a disk behind one. They are not Qt's
// global pool, whose threads serve other code and, once lowered, could
// never be raised again.
//
// A deadline kept here rather than an interrupt inside the readers: what
// hangs on a mount that no longer answers is a stat() or an open(), which
// no interrupt callback reaches; FIFOs and sockets are told by their type
// before any of that (binprobe.cpp). A job that still runs its deadline
// after it began (a file on a mount that no longer answers, a FIFO opened
// for reading with no writer) is given up:
// its thread leaves the pool, a new thread takes its place, and the job's
// given-up handler runs on the pool's own thread (the GUI thread). Nothing
// can take a thread out of a blocked open() or read(), so a thread given up
// is detached rather than joined: it holds only its job and the pool's
// shared queue, by shared pointer, and ends by itself when the call it
// waits in returns (or with the process). Every thread still in the pool
// is joined when the pool goes; one that has not finished its job within
// kCloseWaitMs is given up then, so a stuck probe never holds the program's
// close.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QmrBrowserProbePool : public QObject {
    Q_OBJECT
public:
    // A probe reads a file's header and one frame: seconds at worst on a
    // busy disk, tens of seconds in a sanitizer's build on a loaded
    // machine; a minute without an answer is a file that will not answer.
    static constexpr int kDefaultDeadlineMs = 60000;
    // How long the pool's end waits for its running jobs before it gives
    // them up: long enough for a probe that is only slow, so that no
    // thread of ours still reads while the program tears down.
    static constexpr int kCloseWaitMs = 3000;

    QmrBrowserProbePool(int threads, QObject* parent = nullptr);
    ~QmrBrowserProbePool() override;

    // work runs on one of the pool's threads, in the order started; givenUp
    // runs on this object's thread if work is still running deadline() after
    // it began (or after its last restartDeadline), with closing false, or
    // when the pool goes before work ends, with closing true (the caller is
    // going: only the job's own state may be touched then). A job not begun
    // when the pool goes is dropped without either.
    using GivenUp = std::function<void(bool closing)>;
    void start(std::function<void()> work, GivenUp givenUp);

    int deadline() const { return m_deadlineMs; }
    void setDeadline(int ms);

    // Waits (without the event loop) until no job is queued or running in
    // the pool's own threads; false when ms passed first.
    bool waitForDone(int ms);

    // Called by a job on its own thread: its deadline counts from now,
    // after a wait that says nothing about the file (a permit, the codec
    // pack's first opening). Nothing on a thread of no pool.
    static void restartDeadline();

private:
    struct Shared;
    struct Worker;
    void addNeededWorkers();
    void addWorker();
    void checkDeadlines();

    std::shared_ptr<Shared> m_shared;
    QTimer m_watch;
    int m_deadlineMs = kDefaultDeadlineMs;
};
