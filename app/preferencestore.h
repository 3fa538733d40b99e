// The user's preferences, read from and written to the toolkit's settings
// store, with no window of their own. Every getter opens the store and
// reads its one value on each call, under the key that the dictionary's
// entry names (never the ID itself); three keep the value for 333 ms
// because the viewer asks for them on every frame.
//
// Reading is QmrPreferenceValues, all static, for any caller on the GUI
// thread. Writing is QmrPreferenceStore: a typed setter per value and one
// change signal per value, which the windows that act on a change listen
// to. The preferences window (app/window/preferencesdialog.h) only shows
// the values and calls the setters.
#pragma once

#include "system/qovtime.h"

#include <QObject>
#include <QString>
#include <QVariant>

#include <cstdint>

namespace QMR {

// The preview rate during capture, in frames per second.
enum PreviewRate : int {
    kPreviewFullRate = -1,
    kPreviewNone = 0,
    kPreviewOnePerSecond = 1,
    kPreviewTwoPerSecond = 2,
};

}  // namespace QMR

class QmrPreferenceValues {
public:
    // One row of the deck timebase list, by stored index.
    struct DeckTimebaseRow {
        const char* text;
        int64_t scale;
        int64_t duration;
        int code;  // frame-rate code; 0 for the deck's own rate
        bool dropFrame;
    };
    static constexpr int kDeckTimebaseCount = 6;
    static const DeckTimebaseRow deckTimebaseRows[kDeckTimebaseCount];
    // The row that means "the clip's own rate" ("Match Deck").
    static constexpr int kMatchDeckIndex = 5;
    // The stored state of a checked and an unchecked box.
    static constexpr int kChecked = 2;
    static constexpr int kUnchecked = 0;

    // "group/key", blanks taken out of the group; the key alone for an
    // empty group.
    static QString settingsKey(const QString& group, const QString& key);

    static bool holdDeviceInBackground();
    static bool loadClipIntoBinAfterCapture();
    static bool loadClipIntoViewerAfterCapture();
    static bool stopOnDroppedFrame();  // cached
    static QString capturePath();
    static QString importPath();
    static bool drawToDesktop();       // cached
    static int viewerTimecodeSource(); // cached
    static QMR::PreviewRate previewRate();

    // 0 the deck, 1 the device set-up tool's setting.
    static int deckTimecodeSource();
    // 0 LTC, 1 VITC, 2 LTC + VITC.
    static int deckTimecodeType();
    // The row's rate code for a stored index 0-5; any other stored value as
    // it is.
    static int deckTimebaseCode();
    // Sets the row's rate (the audio rate stays) for a stored index 0-5;
    // answers deckTimebaseCode.
    static int deckTimeBase(QOVTimeBase& timeBase);
    static bool deckDropFrame();
    static int deckPreRollSeconds();
    static double deckCaptureOffset();
    static double deckOutputOffset();

    static bool scriptingEnabled();
    static int scriptingPort();

    // The playback overrides: false when the preference is off (stored -1
    // or no valid text), the output untouched.
    static bool playbackOverrideBottomToTop(bool& bottomToTop);
    static bool playbackOverrideInterlace(int& interlace);
    static bool playbackOverrideTimebase(int& numerator, int& denominator);
    static bool playbackOverrideAspect(int& numerator, int& denominator);

    // The stored preferred codecs into the shared codec pack
    // (QMR::applyPreferredCodecs, app/services/preferredcodecs.h).
    static int applyPreferredCodecs();

    // The clock of the three cached getters, milliseconds; the base
    // library's performance counter unless a test steps its own. Null
    // restores the counter.
    using Clock = int64_t (*)();
    static void setClock(Clock clock);

protected:
    // The value under the key the dictionary names for the ID, as stored.
    static QVariant stored(const char* id, const QVariant& defaultValue);
    // The stored index itself (0-5 when valid).
    static int deckTimebaseIndex();
};

class QmrPreferenceStore : public QObject, public QmrPreferenceValues {
    Q_OBJECT
public:
    // The process's store: the object whose signals announce changes.
    static QmrPreferenceStore* instance();

    // Each writes the value as its getter reads it and announces it, also
    // when it did not change (the windows call them only on a change).
    void setHoldDeviceInBackground(bool on);
    void setLoadClipIntoBinAfterCapture(bool on);
    void setLoadClipIntoViewerAfterCapture(bool on);
    void setStopOnDroppedFrame(bool on);
    void setCapturePath(const QString& folder);
    void setImportPath(const QString& folder);
    void setDrawToDesktop(bool on);
    void setViewerTimecodeSource(int index);
    // The stored index 0-3 of the rate list (full, 2, 1, 0 per second).
    void setPreviewRateIndex(int index);
    // The list indexes, stored as they are.
    void setDeckTimecodeSource(int index);
    void setDeckTimecodeType(int index);
    void setDeckTimebase(int index);
    void setDeckPreRollSeconds(int seconds);
    void setDeckCaptureOffset(double seconds);
    void setDeckOutputOffset(double seconds);
    void setScriptingEnabled(bool on);
    void setScriptingPort(int port);
    // The preferences window's last pane.
    void setLastPreferencePane(int row);

    // Lets the user choose a capture folder where a window can ask (the
    // preferences window listens); nothing when none listens.
    void askForCapturePath();

signals:
    void holdDeviceInBackgroundChanged(bool on);
    void loadClipIntoBinAfterCaptureChanged(bool on);
    void loadClipIntoViewerAfterCaptureChanged(bool on);
    void stopOnDroppedFrameChanged(bool on);
    void capturePathChanged(const QString& folder);
    void importPathChanged(const QString& folder);
    void drawToDesktopChanged(bool on);
    void viewerTimecodeSourceChanged(int index);
    void previewRateChanged(QMR::PreviewRate rate);
    void deckTimecodeSourceChanged(int index);
    void deckTimecodeTypeChanged(int index);
    void deckTimebaseChanged(int index);
    void deckPreRollSecondsChanged(int seconds);
    void deckCaptureOffsetChanged(double seconds);
    void deckOutputOffsetChanged(double seconds);
    void scriptingEnabledChanged(bool on);
    void scriptingPortChanged(int port);
    void lastPreferencePaneChanged(int row);
    void capturePathWanted();

private:
    QmrPreferenceStore() = default;
    static void store(const char* id, const QVariant& value);
    // Stores the value as its getter reads it, then announces it.
    template <typename Value, typename Argument>
    void write(const char* id, const QVariant& stored, void (QmrPreferenceStore::*changed)(Value),
               const Argument& value);
};
