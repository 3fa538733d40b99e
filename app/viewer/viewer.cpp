// The viewer's construction and teardown, its layout and wiring, the mode
// switch and the card it works with.
#include "app/viewer/viewer.h"

#include "app/uistrings.h"
#include "app/viewer/dashboard.h"
#include "app/viewer/deckstatus.h"
#include "app/viewer/modesettings.h"
#include "app/viewer/transport.h"
#include "app/viewer/videoscreen.h"
#include "app/viewer/viewerrouting.h"
#include "app/viewer/viewerstate.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datamedia.h"
#include "system/threadrole.h"

#include <QGroupBox>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Used by buildLayout as the picture group's share, beside QmrModeSettings::kShownHeight.
// QSplitter spreads missing or extra height by the relative weight of the sizes, so this is a
// proportion and not a fixed height.
constexpr int kInitialScreenHeight = 596;

}  // namespace

// Passes an empty factory, which construct takes as the request for a plain QmrViewerState.
QmrViewer::QmrViewer(QovSegmentControl* modeControl, QWidget* parent, Qt::WindowFlags flags, int deviceIndex,
                     QmrViewerMode mode)
    : QmrViewer(modeControl, parent, flags, deviceIndex, mode, BridgeFactory()) {}

QmrViewer::QmrViewer(QovSegmentControl* modeControl, QWidget* parent, Qt::WindowFlags flags, int deviceIndex,
                     QmrViewerMode mode, const BridgeFactory& makeBridge)
    : QWidget(parent, flags), m_modeControl(modeControl) {
    construct(deviceIndex, mode, makeBridge);
}

// The order matters. The screen comes first because the bridge is made with it as output, and the
// bridge precedes the routing and panels because they are handed its raw pointer. The timer is
// last, when every part its tick can reach exists.
void QmrViewer::construct(int deviceIndex, QmrViewerMode mode, const BridgeFactory& makeBridge) {
    m_screen = new QmrVideoScreen(this);
    // The screen is both a QWidget and a framework node; this conversion picks the node side, the
    // type the factory and the bridge take.
    StreamsLib* output = m_screen;
    m_bridge = makeBridge ? makeBridge(output) : std::make_unique<QmrViewerState>(output);
    m_bridge->setMode(mode);
    m_bridge->setDeviceIndex(deviceIndex);
    m_bridge->Open();
    m_routing = std::make_unique<QmrViewerRouting>(m_bridge.get());

    m_transport = new QmrTransport(this, m_bridge.get());
    m_dashboard = new QmrDashboard(m_bridge.get(), this);
    m_modeSettings = new QmrModeSettings(m_bridge.get(), this, deviceIndex);
    // These lambdas read the transport at the moment the routing calls them, so the routing must
    // be gone before the transport is; the destructor keeps that order.
    m_routing->setPanelReads({[this] { return int64_t(m_transport->currentFrame()); },
                              [this] { return m_transport->deckPosition(); },
                              [this] { return m_transport->isLooping(); }});
    connect(m_routing.get(), &QmrViewerRouting::dashboardRecord, m_dashboard, &QmrDashboard::updateEditInfo);
    connect(m_routing.get(), &QmrViewerRouting::transportRecord, m_transport, &QmrTransport::updateEditInfo);
    connect(m_routing.get(), &QmrViewerRouting::modePageRecord, m_modeSettings, &QmrModeSettings::updateEditInfo);
    connect(m_routing.get(), &QmrViewerRouting::playFrom, m_transport, &QmrTransport::gotoFrame);
    connect(m_routing.get(), &QmrViewerRouting::binMarksChanged, this, &QmrViewer::binMarksChanged);
    connect(m_routing.get(), &QmrViewerRouting::clipNameChanged, this, &QmrViewer::changedClipName);

    // Made without a parent, so the destructor deletes it, and only after wait(): destroying a
    // QThread that still runs aborts the program.
    m_deckThread = new QThread;
    // The deck's answers are waited for on this thread; a frame thread that
    // wakes meanwhile must not find it holding the core. Set on the thread
    // itself, as it starts: the role belongs to the calling thread.
    m_deckThread->setObjectName(QStringLiteral("deck status"));
    // The thread object itself lives on the GUI thread, so an automatic connection would queue the
    // lambda there and set the GUI thread's role instead. The direct one runs it on the new
    // thread, which emits started.
    connect(
        m_deckThread, &QThread::started, m_deckThread, [] { QOVSetCurrentThreadRole(QOVThreadRole::kServes); },
        Qt::DirectConnection);
    // No parent here either: Qt refuses to move an object that has a parent to another thread.
    m_deckStatus = new QmrDeckStatus(m_bridge.get());
    m_deckStatus->moveToThread(m_deckThread);
    connect(m_deckStatus, &QmrDeckStatus::started, m_deckStatus, &QmrDeckStatus::doWork);
    // Direct because the destructor blocks the GUI thread in wait(): a queued quit would sit in
    // the blocked thread's event queue and the join would never end. QThread::quit may be called
    // from another thread.
    connect(m_deckStatus, &QmrDeckStatus::finished, m_deckThread, &QThread::quit, Qt::DirectConnection);

    setFocusPolicy(Qt::StrongFocus);
    // Closing the window deletes the viewer, so it must live on the heap, and a pointer kept
    // elsewhere dangles after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    setObjectName(QStringLiteral("viewer"));
    setWindowTitle(QMR::uiStrings[QStringLiteral("viewer")]);
    resize(kDefaultWidth, kDefaultHeight);
    setMinimumSize(kMinimumSize, kMinimumSize);

    buildLayout();
    enableModeSegments();
    // The fallback is chosen before setMode because setMode returns early on a mode that is not
    // offered, which would leave the panels without a page. For example, Output requested while
    // canPlay() is false starts in Playback.
    QmrViewerMode startMode = QMR::isViewerMode(mode) ? mode : QmrViewerMode::Playback;
    if (!offersMode(startMode)) startMode = QmrViewerMode::Playback;
    setMode(startMode);

    m_transport->loadSettings();
    m_modeSettings->reloadCaptureSettings();

    // Started only now that buildLayout has connected the worker's reports, so the first offset or
    // status finds its receiver.
    m_deckThread->start(QThread::InheritPriority);
    m_deckStatus->start();

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &QmrViewer::timerTick);
    m_timer->start(kTickMilliseconds);
}

// Ticks end first, then the settings are saved while the panels and the bridge still exist. Next
// the worker is stopped and joined, since it holds the bridge's raw pointer, and only then are the
// parts taken down.
QmrViewer::~QmrViewer() {
    m_timer->stop();
    m_transport->saveSettings();
    m_modeSettings->saveOnClose();
    m_deckStatus->stop();
    // Waits without a time limit: it returns once stop() has led the worker to emit finished,
    // which quits the thread's event loop.
    m_deckThread->wait();
    delete m_deckThread;
    delete m_deckStatus;
    delete m_modeSettings;
    m_modeSettings = nullptr;
    // The bridge joins the engines and any edit engine that still reports
    // to the transport, so it goes before the widgets it reports to.
    m_bridge->Close();
    // The routing holds the bridge's raw pointer and reads the transport, so it goes before both.
    m_routing.reset();
    m_bridge.reset();
    // Deleted by hand to fix the order. A child widget deleted early leaves its parent's list, so
    // QWidget's own destructor does not delete it again.
    delete m_dashboard;
    m_dashboard = nullptr;
    delete m_transport;
    m_transport = nullptr;
    delete m_screen;
    m_screen = nullptr;
}

// Adding the widgets to these layouts gives them new parents inside the splitter; the viewer's
// member pointers stay valid and its destructor still deletes them.
void QmrViewer::buildLayout() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_splitter = new QSplitter(Qt::Vertical, this);
    layout->addWidget(m_splitter);

    auto* group = new QGroupBox(m_splitter);
    group->setMinimumHeight(kScreenGroupMinimumHeight);
    auto* groupLayout = new QVBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    groupLayout->addWidget(m_screen, 1);
    groupLayout->addWidget(m_transport, 0);
    groupLayout->addWidget(m_dashboard, 0);
    m_splitter->addWidget(group);
    m_splitter->addWidget(m_modeSettings);
    m_splitter->setStyleSheet(QStringLiteral("QSplitter::handle:vertical { image: none; }"));
    // Indices follow the order of the addWidget calls: 0 is the picture group, 1 the mode
    // settings. Neither can be dragged shut, and with stretch factors 1 and 0 extra window height
    // goes to the picture.
    m_splitter->setCollapsible(0, false);
    m_splitter->setCollapsible(1, false);
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    m_splitter->setSizes({kInitialScreenHeight, QmrModeSettings::kShownHeight});

    connect(m_modeSettings, &QmrModeSettings::updateSplitterSize, this, &QmrViewer::updateSplitterSize);
    connect(m_modeSettings, &QmrModeSettings::requestStop, this, &QmrViewer::stop);
    connect(m_screen, &QmrVideoScreen::updateVuMeters, m_modeSettings, &QmrModeSettings::updateVUMeters);
    connect(m_dashboard, &QmrDashboard::updateControlsBasedOnDeckMode, m_transport,
            &QmrTransport::updateTransportBasedOnDeckMode);
    // The worker emits from its own thread, while widgets may be touched only on the GUI thread;
    // the queued connection carries the values across.
    connect(m_deckStatus, &QmrDeckStatus::offsetUpdated, m_transport, &QmrTransport::setDeckOffset,
            Qt::QueuedConnection);
    connect(m_deckStatus, &QmrDeckStatus::statusUpdated, m_dashboard, &QmrDashboard::setDeckStatus,
            Qt::QueuedConnection);
    connect(m_dashboard, &QmrDashboard::newClipRateText, m_modeSettings, &QmrModeSettings::setClipRateText);
    connect(m_dashboard, &QmrDashboard::newDeckRateText, m_modeSettings, &QmrModeSettings::setDeckRateText);
    connect(m_dashboard, &QmrDashboard::giveUpFocus, this, &QmrViewer::setFocusToViewer);
    connect(m_dashboard, &QmrDashboard::requestStop, this, &QmrViewer::stop);
    connect(m_transport, &QmrTransport::requestStop, this, &QmrViewer::stop);
    connect(m_transport, &QmrTransport::captureStarted, this, &QmrViewer::captureStarted);
    connect(m_transport, &QmrTransport::captureStopped, this, &QmrViewer::captureStopped);
    connect(m_transport, &QmrTransport::newLoggedClip, this, &QmrViewer::handleLoggedClip);
    // Records from the dashboard, the transport and the screen meet in one slot. The panels get
    // theirs back through the routing's signals connected in construct, not from each other.
    connect(m_dashboard, &QmrDashboard::setEditInfo, this, &QmrViewer::changedEditInfo);
    connect(m_transport, &QmrTransport::setEditInfo, this, &QmrViewer::changedEditInfo);
    connect(m_screen, &QmrVideoScreen::setEditInfo, this, &QmrViewer::changedEditInfo);
    // The slot takes the record by non-const reference, so what it writes reaches the transport
    // only through a direct call on the same thread.
    connect(m_transport, &QmrTransport::getEditInfo, this, &QmrViewer::loadEditInfo);
}

bool QmrViewer::offersMode(QmrViewerMode mode) const {
    switch (mode) {
        case QmrViewerMode::Capture:
            return m_bridge->canCapture();
        case QmrViewerMode::Playback:
            // Files play on the screen with or without a card: the mode
            // every other one falls back to is always there.
            return true;
        case QmrViewerMode::Output:
            return m_bridge->canPlay();
        default:
            return false;
    }
}

QString QmrViewer::modeRefusal(QmrViewerMode mode) const {
    return offersMode(mode) ? QString() : QmrTransport::cardNotAvailable();
}

// The answers depend on the card, so this must run again whenever the device index changes.
void QmrViewer::enableModeSegments() {
    if (!m_modeControl) return;
    for (const QmrViewerMode mode : {QmrViewerMode::Capture, QmrViewerMode::Playback, QmrViewerMode::Output})
        m_modeControl->setSegmentEnabled(offersMode(mode), QMR::viewerModeIndex(mode));
}

void QmrViewer::fallBackToPlayback() {
    if (!offersMode(mode())) setMode(QmrViewerMode::Playback);
}

// The bridge holds the only copy of the mode; code that needs the previous one must read it before
// calling m_bridge->setMode.
QmrViewerMode QmrViewer::mode() const { return m_bridge->mode(); }

// Asking for the mode already held sends no stop and no clip signals, but still refreshes the
// panels and routes a mode record.
void QmrViewer::setMode(QmrViewerMode newMode) {
    if (!offersMode(newMode)) {
        // The control may have moved first (a script selects its segment,
        // which asks for the mode): it goes back, emitting the mode that
        // holds, which its listener finds current already.
        if (m_modeControl) m_modeControl->setCurrentSegment(QMR::viewerModeIndex(mode()));
        return;
    }
    const QmrViewerMode old = mode();
    const QString oldPath = m_bridge->currentClipPath();
    if (newMode != old) {
        // The position is read before the stop. Leaving Playback at frame 120 stores 120 under
        // that mode and path, for rememberedOffset to return; capture has no clip position to
        // keep.
        if (old != QmrViewerMode::Capture) m_routing->rememberOffset(old, oldPath, m_transport->currentFrame());
        if (m_finishingCapture) {
            // The stop that finishes the capture sent its command already;
            // what it settles after the file waits for no engine.
            restoreDeviceSqueeze();
        } else {
            stop(QString());
        }
    }
    m_bridge->setMode(newMode);
    m_transport->setMode(newMode);
    m_dashboard->refreshDeckControls(newMode);
    m_modeSettings->setPage(newMode);
    // Moved after the bridge has changed: the control emits on selection, and a listener that
    // compares with mode() then sees no difference.
    if (m_modeControl) m_modeControl->setCurrentSegment(QMR::viewerModeIndex(newMode));
    if (newMode != old) {
        // Playback and output load their clip once, as the mode change is
        // routed below: the bridge has selected it above, so the range the
        // dashboard gives the engine there is the clip's own.
        if (newMode == QmrViewerMode::Capture) {
            m_bridge->setClipPath(QString());
            emit changedClipName(QString());
        } else {
            emit changedModeTargetClip(m_bridge->modeRecord(newMode).path);
        }
    }
    changedEditInfo(QmrEditInfo(QmrEditInfo::kSourceViewer, QmrEditInfo::kChangeMode, newMode));
    m_modeSettings->setStatusStrip(false, QString(), QString(), QString());
}

// Output plays clips too, so it is left alone; only another mode is switched to Playback.
void QmrViewer::showForPlayback() {
    const QmrViewerMode m = mode();
    if (m != QmrViewerMode::Playback && m != QmrViewerMode::Output)
        setMode(QmrViewerMode::Playback);
    setFocusToViewer();
}

QString QmrViewer::loadedFile() const { return m_bridge->currentClipPath(); }

int QmrViewer::frames() {
    StreamsDataMedia media;
    m_bridge->Query(&media);
    return int(media.GetType64(StreamsDataMedia::Frames));
}

QString QmrViewer::setCaptureFileName(const QString& name) {
    return m_modeSettings->scriptSetUserParam(QStringLiteral("file_name"), name);
}

// Leaves the mode and the segments as they are; setDeviceIndex brings them into line with the next
// card.
void QmrViewer::releaseDevice() {
    m_transport->keepPosition();
    m_modeSettings->releaseDevice();
    m_bridge->setDeviceIndex(-1);
}

// Going from card 0 to card 1 passes through -1, so the old card is released before the new one is
// taken. The segments and the fallback ask the bridge what it offers, so they must follow the new
// index.
void QmrViewer::setDeviceIndex(int index) {
    if (m_bridge->deviceIndex() != -1) releaseDevice();
    m_bridge->setDeviceIndex(index);
    enableModeSegments();
    fallBackToPlayback();
    m_transport->pushPlayRange();
    m_modeSettings->acquireDevice(index);
}

void QmrViewer::setBatchCancel(std::function<void()> cancel) { m_batchCancel = std::move(cancel); }

void QmrViewer::updateSplitterSize(const QList<int>& sizes) { m_splitter->setSizes(sizes); }

void QmrViewer::setViewerSettingsVisible(bool visible) { m_modeSettings->setSettingsVisible(visible); }

bool QmrViewer::viewerSettingsVisible() const { return m_modeSettings->settingsVisible(); }

void QmrViewer::play() { m_transport->play(); }
void QmrViewer::pause() { m_transport->pause(); }
void QmrViewer::crashRecord() { m_transport->crashRecord(); }
void QmrViewer::gotoInPoint() { m_transport->gotoInPoint(); }
void QmrViewer::gotoOutPoint() { m_transport->gotoOutPoint(); }
void QmrViewer::gotoFrame(int frame) { m_transport->gotoFrame(frame); }

// The rate travels to the bridge as a control record, the command in its constructor and the value
// in the PreviewRate field.
void QmrViewer::setPreviewRate(QMR::PreviewRate rate) {
    StreamsDataControl command(StreamsDataControl::Command, kCommandSetPreviewRate);
    command.SetType64(StreamsDataControl::PreviewRate, rate);
    m_bridge->Write(&command);
}

// The key handlers are the viewer's own, so the shortcuts work once a panel's field has given the
// focus back here.
void QmrViewer::setFocusToViewer() { setFocus(Qt::OtherFocusReason); }
