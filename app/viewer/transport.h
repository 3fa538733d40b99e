// The strip under the video screen: timeline, deck shuttle and transport
// buttons. Every click, drag and key command becomes a command record on
// the viewer's bridge, which hands it to the engine or, with deck control
// on, to the deck. The transport keeps no state machine of its own: speed,
// last play command, loop and enable flags live per mode in the bridge.
//
// Files: transport.cpp (controls, playback, positioning, marks, the
// refresh), transportrecord.cpp (crash record, logging, the clip's
// description), transportdeck.cpp (capture from tape, edit to tape, the
// edit engine's notifications).
//
// Threads: everything runs on the GUI thread but the two static
// notification functions, which run on the edit engine's work thread and
// only post to the transport's thread. The transport outlives the runs it
// starts: the viewer deletes the bridge (which joins the edit engine)
// before it deletes the transport.
#pragma once

#include "app/capturesettings.h"
#include "app/editinfo.h"
#include "app/viewermode.h"

#include <QFrame>
#include <QIcon>
#include <QString>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <memory>

class QStackedLayout;
class QTimer;
class QmrCaptureStart;
class QmrFrameSlider;
class QmrShuttleControl;
class QmrViewerState;
class QovPushButton;

class QmrTransport : public QFrame {
    Q_OBJECT
public:
    static constexpr int kRefreshMilliseconds = 200;
    // The record button blinks: icon 1 for the first half of every six
    // ticks of a capture, icon 0 for the second.
    static constexpr int kBlinkTicks = 6;
    static constexpr int kMaximumHeight = 78;
    static constexpr int kRecordButtonWidth = 40;
    static constexpr int kPageSlider = 0;
    static constexpr int kPageShuttle = 1;

    enum Button : int {
        kLoop,
        kSetInpoint,
        kSetOutpoint,
        kInpoint,
        kBackward,
        kStepBackward,
        kPlayPause,
        kStepForward,
        kForward,
        kOutpoint,
        kTapeRecord,
        kRecord,
        kCamera,
        kLogClip,
        kButtonCount
    };

    QmrTransport(QWidget* parent, QmrViewerState* bridge);
    ~QmrTransport() override;

    int currentFrame() const;
    int lastFrame() const;
    void setPosition(int frame, bool atOnce);
    // The deck position while the deck is online, else -1.
    int64_t deckPosition() const;
    bool isLooping() const;
    bool isPlaying();
    void setMode(QmrViewerMode mode);
    void keepPosition();
    void pushPlayRange();
    void loadSettings();
    void saveSettings();
    // The new clip for the bin. writtenPath names the file the last record
    // wrote (the viewer passes the clip's path); empty: the settings' target.
    void clipDescription(QVariantMap& map, const QString& writtenPath = QString());

    // What the Shift variants of the slots decide; the slots pass the
    // application's modifiers.
    void stepForwardWith(Qt::KeyboardModifiers modifiers);
    void stepBackWith(Qt::KeyboardModifiers modifiers);

    // The path of the last record's clip (empty before the first).
    QString lastRecordPath() const { return m_lastRecordPath; }
    // For tests and screenshots: the widgets and what they show.
    QovPushButton* button(Button which) const { return m_buttons[size_t(which)]; }
    QmrFrameSlider* frameSlider() const { return m_slider; }
    QmrShuttleControl* shuttle() const { return m_shuttle; }
    int currentPage() const;
    int recordIconShown() const { return m_recordIconShown; }
    static void resetBlink() { s_blinkCounter = 0; }

    // The edit engine's notifications: (message, context) on its work
    // thread. 0 to message 1 (the first line is line 0), -1 to message 2
    // (no further line) and for a null context, 0 to everything else; 0
    // and 4 end the run, handled on the transport's thread.
    static int64_t captureCallbackStatic(int64_t message, int64_t context);
    static int64_t editCallbackStatic(int64_t message, int64_t context);
    int64_t captureCallback(int64_t message);
    int64_t editCallback(int64_t message);
    // A deck-driven run of this transport has started and not yet ended.
    bool runActive() const { return m_runKind != RunKind::None; }
    // What a record says when there is no card or the card cannot capture.
    static QString cardNotAvailable();

signals:
    void changedInPointTo(int frame);
    void changedOutPointTo(int frame);
    void requestStop(QString reason);
    void captureStarted();
    void captureStopped();
    void setEditInfo(QmrEditInfo info);
    void getEditInfo(QmrEditInfo& info);
    void newLoggedClip(QVariantMap clip);

public slots:
    void loop(bool force, bool value);
    void loop(bool force);
    void loop();
    void back();
    void stepBack();
    void playPause();
    void play();
    void pause();
    void stepForward();
    void forward();
    void updateTransportBasedOnDeckMode(QmrViewerMode viewerMode, bool deckOn, bool vtrOnline);
    void gotoFrame(int frame);
    void stepFrame(int delta);
    void gotoInPoint();
    void gotoOutPoint();
    void markInPoint();
    void markOutPoint();
    void updateEditInfo(QmrEditInfo info);
    void crashRecord();
    void controlRecord();
    void record(int type);
    void recordCaptureFromDeckMode(QMR::CaptureSettings& settings);
    void recordCaptureMode(QMR::CaptureSettings& settings);
    void outputToTape();
    void frameGrab();
    void logClip();
    void setDeckOffset(int64_t offset);
    void frameShuttleChangedInPoint(int frame, bool drag);
    void frameShuttleChangedInPoint(int frame);
    void frameShuttleChangedOutPoint(int frame, bool drag);
    void frameShuttleChangedOutPoint(int frame);
    void startScrub();
    void endScrub();
    void deckShuttleChangedSpeed(float speed);
    void timerTick();

private:
    enum class RunKind { None, CaptureFromTape, EditToTape };

    void buildControls();
    QovPushButton* makeButton(Button which, const char* objectName, bool checkable);
    void applyFlags(QmrViewerMode mode);
    QmrViewerMode mode() const;
    bool deckControlOn() const;
    void writeCommand(int command, int64_t argument, bool withArgument = true);
    void writeSpeedCommand(int command, int speed);
    void changeSpeed(int direction);
    void seekToMark(bool in);
    void showRecordIcon(int index);

    // Recording (transportrecord.cpp).
    bool readSettingsWithFolder(QMR::CaptureSettings& settings);
    bool targetFolderExists(const QMR::CaptureSettings& settings);
    QString checkedClipPath(const QMR::CaptureSettings& settings);
    bool confirmOverwrite(const QString& path, const QMR::CaptureSettings& settings);
    void failStart(const QString& reason);
    void showBox(int icon, const QString& title, const QString& text);

    // Deck-driven runs (transportdeck.cpp).
    bool startRun(RunKind kind, int64_t (*callback)(int64_t, int64_t));
    void runEnded(RunKind kind);
    static int64_t notify(int64_t message, int64_t context, RunKind kind);

    QmrViewerState* m_bridge;
    QStackedLayout* m_pages = nullptr;
    QmrFrameSlider* m_slider = nullptr;
    QmrShuttleControl* m_shuttle = nullptr;
    std::array<QovPushButton*, kButtonCount> m_buttons{};
    bool m_wasPlaying = false;
    int m_savedSpeed = 100;
    std::array<QIcon, 2> m_recordIcons;
    int m_recordIconShown = -1;
    int64_t m_deckPosition = -1;
    QTimer* m_timer = nullptr;
    QString m_lastRecordPath;
    // What starts a capture; it keeps the codec pack's list that a codec
    // capture replaced, put back when the next record starts or the
    // capture ends.
    std::unique_ptr<QmrCaptureStart> m_captureStart;
    RunKind m_runKind = RunKind::None;

    // One blink phase for every transport.
    static int s_blinkCounter;
};
