// The viewer's timecode and deck-status bar: duration, mark in, current
// position and mark out of the current mode's clip, and the deck's
// REMOTE / LOCAL / OFFLINE word with its icon.
//
// The fields follow the edit records the viewer relays; what the user types
// or drags in them goes out as new edit records, and a position typed into
// the current field is sought. Every 200 ms the deck status the worker
// last reported becomes the status word and the bridge's deck-online and
// deck-control flags. The marks reach the bridge's timecode text slots as
// timecodes of the fields' rates, whatever the fields display, because the
// transport reads them as the tape points of an edit or a capture.
//
// GUI thread only; the deck status arrives on a queued connection.
#pragma once

#include "app/viewermode.h"
#include "system/qovtime.h"

#include <QFrame>
#include <QString>

#include <cstdint>

class QLabel;
class QTimer;
class QmrEditInfo;
class QmrTimeCodeEdit;
class QmrViewerState;

class QmrDashboard : public QFrame {
    Q_OBJECT
public:
    static constexpr int kTickMilliseconds = 200;
    // The bridge's timecode text slots the dashboard fills; the transport
    // reads the first as the tape in point.
    enum TimecodeSlot : int { kSlotIn = 0, kSlotOut = 1, kSlotDuration = 2, kSlotCurrent = 3 };
    // Narrow texts of at most this many characters reach the slots.
    static constexpr int kSlotTextLength = 11;
    static const char kPlaybackStopReason[];

    // bridge: not owned.
    explicit QmrDashboard(QmrViewerState* bridge, QWidget* parent = nullptr);
    ~QmrDashboard() override;

    void refreshDeckControls(QmrViewerMode mode);
    void clearTimecodes(bool dropFrame);
    void setFrameDisplay(int mode);
    void showCurrentFrame(int displayMode, int64_t frame, bool quiet);
    QOVTimeBase timeBase() const;
    void gotoFrame(int64_t frame);

    // The word for a deck status: "OFFLINE" for code 3, "REMOTE" for code 0
    // with a text, "LOCAL" otherwise.
    static QString statusWord(int code, const QString& text);

    QmrTimeCodeEdit* durationEdit() const { return m_duration; }
    QmrTimeCodeEdit* inEdit() const { return m_in; }
    QmrTimeCodeEdit* currentEdit() const { return m_current; }
    QmrTimeCodeEdit* outEdit() const { return m_out; }
    QLabel* durationLabel() const { return m_durationLabel; }
    QLabel* inLabel() const { return m_inLabel; }
    QLabel* outLabel() const { return m_outLabel; }
    QLabel* statusLabel() const { return m_statusLabel; }
    QLabel* remoteIcon() const { return m_remoteIcon; }
    QString remoteIconPath() const { return m_remoteIconPath; }
    QTimer* timer() const { return m_timer; }

signals:
    void updateControlsBasedOnDeckMode(QmrViewerMode viewerMode, bool deckOn, bool vtrOnline);
    void changedCurrentFrameTo(int frame);
    void newDeckRateText(const QString& text);
    void newClipRateText(const QString& text);
    void adjustFrameBy(int frameDelta);
    void giveUpFocus();
    void requestStop(const QString& reason);
    void setEditInfo(const QmrEditInfo& info);

public slots:
    void setDeckStatus(const QString& text, int status);
    void updateEditInfo(const QmrEditInfo& info);

protected slots:
    void updateTimecodeEdit(const QString& text);
    void currentTimecodeEdit(const QString& text);
    void updateDashboardBasedOnDeckMode(QmrViewerMode viewerMode, bool deckOn, bool vtrOnline);
    void timeCodeEditGotFocus();
    void timeCodeEditGiveUpFocus();
    void timerTick();

private:
    void buildLayout();
    // Range, value and rate of a field from a load or a mode change.
    void loadFields(const QmrEditInfo& info);
    // The field takes the record's rate; answers whether it changed.
    static bool takeRate(QmrTimeCodeEdit* field, const QmrEditInfo& info);
    // Rebuilds the text quietly unless the user is typing in the field.
    static void refresh(QmrTimeCodeEdit* field);
    void copyTextsToBridge();
    void emitRateTexts();
    QmrViewerMode mode() const;

    QmrViewerState* m_bridge;
    QLabel* m_durationLabel = nullptr;
    QLabel* m_inLabel = nullptr;
    QLabel* m_currentLabel = nullptr;
    QLabel* m_outLabel = nullptr;
    QLabel* m_statusLabel = nullptr;
    QLabel* m_remoteIcon = nullptr;
    QString m_remoteIconPath;
    QmrTimeCodeEdit* m_duration = nullptr;
    QmrTimeCodeEdit* m_in = nullptr;
    QmrTimeCodeEdit* m_current = nullptr;
    QmrTimeCodeEdit* m_out = nullptr;
    QString m_deckStatusText;
    int m_deckStatus = 0;
    // What the status word last showed: the word and the mode it was
    // shown in (none at first, so the first tick always shows one).
    QString m_shownWord;
    QmrViewerMode m_shownMode = QmrViewerMode::None;
    QTimer* m_timer = nullptr;
};
