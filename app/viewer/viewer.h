// The viewer panel: the bridge node to the card and engines, and the
// widgets that show and drive it (video screen, transport, dashboard, mode
// settings) with the deck-status worker on a thread of its own. It works in
// one of three modes (QmrViewerMode: capture, playback, output to tape)
// and is the hub every edit record passes: its routing (QmrViewerRouting,
// viewerrouting.h) decides by mode and change type which panels and which
// of the bridge's per-mode clip records a record reaches, and the viewer
// connects the routing's signals to its panels. A 100 ms tick polls the
// engines and finishes captures the engine ended; what a status means (an
// end, a loss to the encoder, drops to stop on) is the routing's verdict.
//
// Files: viewer.cpp (construction, layout, modes, card), viewerrecords.cpp
// (the edit-record slots, forwarded to the routing; openClipFile),
// viewercapture.cpp (stop, the tick, finishing a capture), viewerkeys.cpp
// (the key table).
//
// GUI thread only, but the deck-status worker's doWork; its reports arrive
// on queued connections. At destruction the worker's thread is joined
// before the bridge it reads goes.
#pragma once

#include "app/editinfo.h"
#include "app/preferencestore.h"
#include "app/viewermode.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QSplitter;
class QThread;
class QTimer;
class QmrDashboard;
class QmrDeckStatus;
class QmrModeSettings;
class QmrTransport;
class QmrVideoScreen;
class QmrViewerRouting;
class QmrViewerState;
class QovSegmentControl;
class StreamsDataFrameworkStatus;
class StreamsLib;

class QmrViewer : public QWidget {
    Q_OBJECT
public:
    static constexpr int kTickMilliseconds = 100;
    static constexpr int kDefaultWidth = 720;
    static constexpr int kDefaultHeight = 832;
    static constexpr int kMinimumSize = 600;
    static constexpr int kScreenGroupMinimumHeight = 200;
    static constexpr int kPageKeyFrames = 10;

    // Makes the bridge in place of the real one, given the video screen's
    // node (the real bridge's output); tests give a recording stand-in.
    using BridgeFactory = std::function<std::unique_ptr<QmrViewerState>(StreamsLib* screen)>;

    // modeControl: not owned, may be null. deviceIndex: the card (-1 for
    // none). mode: the requested viewer mode; a card that cannot serve it
    // gives playback. The bin is not the viewer's: it follows the viewer's
    // signals (QmrBrowser::setViewer).
    QmrViewer(QovSegmentControl* modeControl, QWidget* parent, Qt::WindowFlags flags, int deviceIndex, QmrViewerMode mode);
    QmrViewer(QovSegmentControl* modeControl, QWidget* parent, Qt::WindowFlags flags, int deviceIndex, QmrViewerMode mode,
              const BridgeFactory& makeBridge);
    ~QmrViewer() override;

    QmrViewerMode mode() const;
    // The capture handle for batch capture and the bin.
    QmrViewerState* viewerState() const { return m_bridge.get(); }
    // Modes the card does not offer are ignored: the mode control is put
    // back on the mode the viewer is in, so it never shows another.
    void setMode(QmrViewerMode mode);
    // Loads a media file for playback; false when it does not open or
    // holds no frames (the viewer unchanged).
    bool openClipFile(const QString& path);
    void showForPlayback();
    QString loadedFile() const;
    int frames();
    // The capture page's answer: empty when it took the name, else why not.
    QString setCaptureFileName(const QString& name);
    void releaseDevice();
    // A card that cannot serve the current mode gives playback.
    void setDeviceIndex(int index);
    // While set, every stop calls it instead of stopping (a batch capture
    // runs and ends its own way); an empty function clears it.
    void setBatchCancel(std::function<void()> cancel);
    bool hasBatchCancel() const { return bool(m_batchCancel); }
    // Whether the card offers the mode.
    bool offersMode(QmrViewerMode mode) const;
    // Why the card does not offer the mode, as the transport says it when a
    // record finds no card; empty when it does.
    QString modeRefusal(QmrViewerMode mode) const;

    // The parts, for the main window, tests and screenshots.
    QmrTransport* transport() const { return m_transport; }
    QmrDashboard* dashboard() const { return m_dashboard; }
    QmrModeSettings* modeSettings() const { return m_modeSettings; }
    QmrVideoScreen* videoScreen() const { return m_screen; }
    QSplitter* splitter() const { return m_splitter; }
    QTimer* timer() const { return m_timer; }
    bool outputPositionValid() const;
    // The play position at which path was left in mode, else fallback.
    int64_t rememberedOffset(QmrViewerMode mode, const QString& path, int64_t fallback) const;
    bool isKeyHeld(int key) const { return m_pressedKeys.value(key, false); }

signals:
    void changedClipName(QString name);
    void changedModeTargetClip(QString path);
    void newLoggedClip(QVariantMap clip);
    // The playback clip's marks moved: the bin item of that path takes them.
    void binMarksChanged(QmrEditInfo info);
    // The transport asks for the bin item's record of the clip's path
    // (connected directly: the record is filled before the emit returns).
    void binEditInfoWanted(QmrEditInfo& info);

public slots:
    void updateSplitterSize(const QList<int>& sizes);
    void setViewerSettingsVisible(bool visible);
    bool viewerSettingsVisible() const;
    void play();
    void pause();
    void crashRecord();
    void gotoInPoint();
    void gotoOutPoint();
    void gotoFrame(int frame);
    void stop(const QString& reason);
    void setPreviewRate(QMR::PreviewRate rate);
    void itemRemovedFromBin(const QString& path);
    void loadEditInfo(QmrEditInfo& info);
    void changedEditInfo(const QmrEditInfo& info);
    void updateEditInfo(const QmrEditInfo& info);
    void handleLoggedClip(const QVariantMap& clip);
    void setFocusToViewer();
    void captureStarted();
    void captureStopped();
    void timerTick();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void construct(int deviceIndex, QmrViewerMode mode, const BridgeFactory& makeBridge);
    void buildLayout();
    void enableModeSegments();
    void fallBackToPlayback();

    // Stopping and the tick (viewercapture.cpp).
    void sendStop();
    void finishCapture(const QString& writtenPath, bool deckOn);
    void restoreDeviceSqueeze();
    void tickOutputWithDeck();
    void tickCapture(StreamsDataFrameworkStatus& status);
    // Zeroes one count of the engine's status (the loss or drops a stop
    // was made for), so the next tick does not act on it again.
    void clearStatusCount(int field);
    void captureError(const QString& text);

    // Keys (viewerkeys.cpp).
    bool handleKey(int key, Qt::KeyboardModifiers modifiers);

    QovSegmentControl* m_modeControl;
    QSplitter* m_splitter = nullptr;
    QmrVideoScreen* m_screen = nullptr;
    QmrTransport* m_transport = nullptr;
    QmrDashboard* m_dashboard = nullptr;
    QmrDeckStatus* m_deckStatus = nullptr;
    QmrModeSettings* m_modeSettings = nullptr;
    std::unique_ptr<QmrViewerState> m_bridge;
    // Goes before the bridge it routes into.
    std::unique_ptr<QmrViewerRouting> m_routing;
    QHash<int, bool> m_pressedKeys;
    QThread* m_deckThread = nullptr;
    QTimer* m_timer = nullptr;
    std::function<void()> m_batchCancel;
    // A capture error box is open: the tick waits until it is answered.
    bool m_boxOpen = false;
    // A stop is finishing its capture: the engine has stopped already, so
    // the switch to playback that loads the take sends no second stop.
    bool m_finishingCapture = false;
};
