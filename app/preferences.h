// The user's preferences, read from the toolkit's settings store. Every
// getter opens the store and reads its one value on each call, under the
// key that the dictionary's entry names (never the ID itself); three keep
// the value for 333 ms because the viewer asks for them on every frame.
//
// The class is also the preferences window (app/window/preferencesdialog.cpp),
// one per process, made by instance with the main window as its parent.
#pragma once

#include "system/qovtime.h"

#include <QDialog>
#include <QString>
#include <QVariant>

class QObject;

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

struct PreferencesUi;

class StreamsDataCodecFeatures;

class QmrPreferences : public QDialog {
    Q_OBJECT
public:
    // Builds every page from the stored values and writes nothing. Public
    // for tests; the application makes the window only through instance.
    explicit QmrPreferences(QWidget* parent = nullptr);
    ~QmrPreferences() override;

    // The process's window, made with the main window as parent when there
    // is none (also once the one before died with its parent).
    static QmrPreferences* instance(QWidget* mainWindow);
    // The window made by instance while it lives, else null; makes none.
    static QmrPreferences* existingInstance();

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
    // The scripting page's line under the port: whether the server listens,
    // or why not. The window that holds the server keeps it current.
    void setScriptingStatus(const QString& text);
    QString scriptingStatus() const;

    // The playback overrides: false when the preference is off (stored -1
    // or no valid text), the output untouched.
    static bool playbackOverrideBottomToTop(bool& bottomToTop);
    static bool playbackOverrideInterlace(int& interlace);
    static bool playbackOverrideTimebase(int& numerator, int& denominator);
    static bool playbackOverrideAspect(int& numerator, int& denominator);

    // The stored preferred codec of each compressed format into the shared
    // codec pack's preferences: only keys "prefs/preferred_codec_for_"
    // followed by exactly four printable ASCII characters, in sorted order,
    // whose stored name is a decoding codec of the pack (the first entry of
    // a name gives its node). The record is sent also when it holds no pair.
    // Answers the pack's answer. The first waits for the pack's list; the
    // second is given it (what the pack's opening thread runs before any
    // reader may use the pack).
    static int applyPreferredCodecs();
    static int applyPreferredCodecs(const StreamsDataCodecFeatures& codecs);

    // Lets the user choose a capture folder through the preferences window
    // (its chooseCapturePathClicked) when the window exists; else nothing.
    static void askForCapturePath();

    // The clock of the three cached getters, milliseconds; the base
    // library's performance counter unless a test steps its own. Null
    // restores the counter.
    using Clock = int64_t (*)();
    static void setClock(Clock clock);

signals:
    // 0: the scripting server's settings changed (value 0); 1: the capture
    // preview rate changed (value the new QMR::PreviewRate).
    void signalPreferenceChanged(int prefType, int val);

public slots:
    void chooseCapturePathClicked();
    void chooseImportPathClicked();

private slots:
    void preferencePaneChanged(int row);
    void holdDeviceChecked(int state);
    void loadClipIntoBinAfterCaptureChecked(int state);
    void loadClipIntoViewerAfterCaptureChecked(int state);
    void stopOnCaptureOutputDroppedFrameChecked(int state);
    void displayToDesktopChecked(int state);
    void previewRateChanged(int index);
    void timecodeSourceChanged(int index);
    void deckTimecodeSourceChanged(int index);
    void deckTimecodeTypeChanged(int index);
    void deckTimebaseChanged(int index);
    void deckPreRollChanged(int value);
    void deckCaptureOffsetChanged(double value);
    void deckOutputOffsetChanged(double value);
    void scriptingSetEnable(int state);
    void scriptingSetPort();

private:
    // The stored index itself (0-5 when valid).
    static int deckTimebaseIndex();
    // The value under the key the dictionary names for the ID.
    static QVariant stored(const char* id, const QVariant& defaultValue);
    static void store(const char* id, const QVariant& value);

    void buildGeneralPage();
    void buildViewerPage();
    void buildSerialPage();
    void buildScriptingPage();
    void showPane(int row);

    PreferencesUi* m_ui = nullptr;
};
