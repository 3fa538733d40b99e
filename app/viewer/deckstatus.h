// Polls the tape deck's state and position through the bridge on a thread
// of its own, so that serial deck traffic never holds the GUI thread. The
// status goes to the dashboard, the position to the transport, both on
// queued connections.
//
// One pass about every 50 ms: the status every fourth pass unless a capture
// or a deck-driven operation owns the deck, the position every pass while
// the deck is online. Positions are the deck's frames, doubled for a clip
// that runs two frames to one of the deck's; -1 until one was read, and
// the last good one after a failed read.
//
// The viewer moves the worker to a QThread it owns, connects started() to
// doWork() and finished() to the thread's quit(), starts the thread and
// then calls start(); at the end it calls stop() and waits for the thread.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <mutex>

class QmrViewerState;

class QmrDeckStatus : public QObject {
    Q_OBJECT
public:
    static constexpr int kPassMilliseconds = 50;
    static constexpr int kStatusEveryPasses = 4;
    // What a status read that failed reports, with the offline code.
    static const char kOfflineText[];

    // bridge: not owned; it must outlive the running doWork.
    explicit QmrDeckStatus(QmrViewerState* bridge, QObject* parent = nullptr);

    // Clears the quit flag and emits started().
    void start();
    // The running doWork ends after its current pass.
    void stop();

    // Whether a position read from a deck at this many whole frames a
    // second is one a deck can hold: not negative and below a day.
    static bool isTapePosition(int64_t position, int64_t framesPerSecond);

signals:
    void offsetUpdated(int64_t value);
    void statusUpdated(const QString& text, int status);
    void started();
    void finished();

public slots:
    void doWork();

private:
    bool quitting() const;
    void readStatus();
    // The deck position into offset when it reads, then the value to report.
    int64_t readOffset(int64_t& offset);

    QmrViewerState* m_bridge;
    // A standard mutex rather than the toolkit's: the thread checker sees
    // through it, and the quit flag is all it guards.
    mutable std::mutex m_mutex;
    bool m_quit = false;
};
