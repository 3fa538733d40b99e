// Where the viewer's edit records go, decided without a widget. Every
// record of the viewer's widgets, of the bin and of the viewer itself
// passes changedEditInfo: by the bridge's mode and the record's change
// type it stores the record in the bridge's per-mode clip records and
// tells the panels through typed signals, which the viewer connects to its
// dashboard, transport and mode-settings page at construction. It loads a
// clip into the bridge for the current mode and remembers, per mode, the
// play position each clip was left at.
//
// What it needs of the widgets (the transport's current frame and deck
// position, whether it loops) it reads through the PanelReads the viewer
// sets; it holds no widget.
//
// Owned by QmrViewer, whose slots of the same names forward to it. GUI
// thread only; every signal is meant for a direct connection: a record is
// stored before or after the panels see it as each arm says.
#pragma once

#include "app/editinfo.h"
#include "app/viewermode.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>

class QmrViewerState;
class StreamsDataFrameworkStatus;
struct QmrViewerModeArms;

class QmrViewerRouting : public QObject {
    Q_OBJECT
public:
    // The widget state a route reads.
    struct PanelReads {
        // The transport's current frame (the play position a clip is left at).
        std::function<int64_t()> currentFrame;
        // The transport's deck position (-1 when none was read).
        std::function<int64_t()> deckPosition;
        // Whether the transport loops playback.
        std::function<bool()> looping;
    };

    // bridge: not owned, outlives this.
    explicit QmrViewerRouting(QmrViewerState* bridge, QObject* parent = nullptr);

    void setPanelReads(PanelReads reads);

    // Routes a record by the bridge's mode and the record's change type.
    void changedEditInfo(const QmrEditInfo& info);
    // The position the edit engine reports of the deck in output, at the
    // dashboard's rate (negative: none). Output follows it, routed as the
    // viewer's position, while the deck reports one; before that, and once
    // it stops, output follows the screen's count.
    void followOutputDeck(int64_t position, const QOVTimeBase& timeBase);
    bool outputPositionValid() const { return m_outputPositionValid; }

    // What the tick makes of a running capture's engine status (the
    // flag that a capture runs is the transport's: without it, nothing).
    struct CaptureVerdict {
        enum Kind {
            kGoOn,
            // The engine ended the recording itself: finish the clip as a
            // stop does; writeError (non-zero) or formatChanged say why
            // when it was not the plan.
            kEngineEnded,
            // Frames lost to the encoder: stop, clear the count, say so.
            kEncoderLoss,
            // Frames dropped while the user asked to stop on drops.
            kDropped,
        };
        Kind kind = kGoOn;
        int64_t writeError = 0;
        bool formatChanged = false;
    };
    static CaptureVerdict judgeCapture(StreamsDataFrameworkStatus& status, bool capturing,
                                       int64_t droppedFrames, bool stopOnDroppedFrame);

    // The play position at which path was left in mode, else fallback.
    int64_t rememberedOffset(QmrViewerMode mode, const QString& path, int64_t fallback) const;
    void rememberOffset(QmrViewerMode mode, const QString& path, int64_t frame);

    // Whether removing path from the bin takes the clip shown: playback or
    // output shows it.
    bool showsClip(const QString& path) const;

signals:
    // The record each panel takes.
    void dashboardRecord(const QmrEditInfo& info);
    void transportRecord(const QmrEditInfo& info);
    void modePageRecord(const QmrEditInfo& info);
    // The playback clip's marks moved: the bin item of that path takes them.
    void binMarksChanged(QmrEditInfo info);
    // A loaded clip starts playback at this frame.
    void playFrom(int frame);
    // The file name of the clip the bridge now has (empty for none).
    void clipNameChanged(const QString& name);

private:
    void loadClip(const QString& path);
    void applyDeckTimecode(QmrViewerMode mode, QmrEditInfo& info, bool withPosition);
    void fillFromMode(QmrViewerMode mode, QmrEditInfo& info) const;
    void checkRate(QmrViewerMode mode, QmrEditInfo& info);
    // The output's record of a clip: its own mark in, the clip's path and
    // mark duration.
    QmrEditInfo outputRecordOf(QmrEditInfo base, const QmrEditInfo& clip) const;
    // Each change type, once for every mode (the arms in viewerrouting.cpp).
    void routeLoaded(QmrViewerMode m, const QmrViewerModeArms& arms, QmrEditInfo& r, const QmrEditInfo& info);
    void routeModeChange(QmrViewerMode m, const QmrViewerModeArms& arms, QmrEditInfo& r);
    void routeMarks(QmrViewerMode m, const QmrViewerModeArms& arms, QmrEditInfo& r);
    void routePosition(QmrViewerMode m, const QmrViewerModeArms& arms, QmrEditInfo& r);

    QmrViewerState* m_bridge;
    PanelReads m_reads;
    bool m_outputPositionValid = false;
};
