// The main window's construction, workspace, close and teardown, and what
// the bin's double-clicks open.
#include "app/window/mainwindow.h"

#include "app/guiwindows.h"
#include "app/scripting/scriptingserver.h"
#include "app/services/datasingleton.h"
#include "app/services/preferredcodecs.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/viewer.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "app/window/debugring.h"
#include "app/window/preferencesdialog.h"
#include "app/window/workspace.h"
#include "card/devicefactory.h"
#include "mediabin/batchcapture.h"
#include "mediabin/binpanel.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/dataedl.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSplashScreen>
#include <QSplitter>
#include <QVBoxLayout>

namespace {

// Splash messages of the main window: bottom, centred, white.
constexpr Qt::Alignment kSplashAlignment = Qt::AlignBottom | Qt::AlignVCenter | Qt::AlignHCenter;
constexpr int kBinTopGap = 6;
// The changes preferenceChanged acts on.
constexpr int kScriptingPreference = 0;
constexpr int kPreviewRatePreference = 1;

}  // namespace

QmrMainWindow::QmrMainWindow(StreamsDeviceFactory* devices, QSplashScreen* splash, QWidget* parent,
                             Qt::WindowFlags flags)
    : QMainWindow(parent, flags), m_devices(devices), m_splash(splash) {
    // The result is dropped: the window is built whether or not the ring could be attached.
    QMR::attachDebugRing();
    setWindowTitle(QMR::uiStrings["full_app_name"]);
    // Comes before buildCentralWidget, which uses the pane widths and viewer mode read here. The
    // splitter does not exist yet, so applyWorkspace only stores the widths. Without a readable
    // file the default size applies.
    if (!loadWorkspace(workspacePath())) {
        resize(QMR::kDefaultWindowWidth, QMR::kDefaultWindowHeight);
        QMR::centerOnDesktop(this);
    }
    buildCentralWidget();
    splashMessage(QStringLiteral("Loading Menu ..."));
    buildMenus();
    QmrDataSingleton::setLogSink(nullptr);
    splashMessage(QStringLiteral("Loading Preferences ..."));
    // Applied as soon as the pack's list is complete, before any conversion
    // may use the pack; the window does not wait for it.
    QmrDataSingleton::whenCodecsOpened(
        [](const StreamsDataCodecFeatures& codecs) { QMR::applyPreferredCodecs(codecs); });
    // The server follows its stored settings from here on, and starts now
    // when they say so; the viewer follows the preview rate.
    QmrPreferenceStore* store = QmrPreferenceStore::instance();
    connect(store, &QmrPreferenceStore::scriptingEnabledChanged, this,
            [this] { preferenceChanged(kScriptingPreference, 0); });
    connect(store, &QmrPreferenceStore::scriptingPortChanged, this,
            [this] { preferenceChanged(kScriptingPreference, 0); });
    connect(store, &QmrPreferenceStore::previewRateChanged, this,
            [this](QMR::PreviewRate rate) { preferenceChanged(kPreviewRatePreference, rate); });
    QmrPreferences* preferences = QmrPreferences::instance(this);
    // The store's signals report changes only, so a server that was already enabled in the stored
    // settings has to be started by hand here.
    if (QmrPreferences::scriptingEnabled()) preferenceChanged(kScriptingPreference, 0);
    showScriptingStatus();
    preferences->hide();
    // m_showPreferences comes from the workspace file, so the dialog returns if it was open when
    // the workspace was saved.
    if (m_showPreferences) preferences->show();
    if (m_bin) m_bin->reopenLastBin();
    // The window does not own the splash screen. With the pointer cleared, later calls of
    // splashMessage do nothing.
    m_splash = nullptr;
}

QmrMainWindow::~QmrMainWindow() {
    // First: no command may reach a window that is coming apart.
    delete m_scripting;
    // Handlers such as closeEvent test this pointer, so it must not keep the address of the
    // deleted server.
    m_scripting = nullptr;
    // The application object may already be gone when the window is destroyed, hence the test.
    if (QCoreApplication* application = QCoreApplication::instance()) application->removeEventFilter(this);
    // A QPointer becomes null when its dialog is deleted elsewhere, so this cannot delete the
    // dialog twice.
    delete m_batchCapture;
    // The card is given up while the viewer and everything around it still exist.
    if (m_viewer) m_viewer->releaseDevice();
    // The bin was handed the viewer through setViewer, so it goes first. The viewer in turn was
    // given the mode control, which lives until the splitter is deleted.
    delete m_bin;
    m_bin = nullptr;
    delete m_viewer;
    m_viewer = nullptr;
    // The bin and the viewer left their panes when they were deleted, so the splitter deletes only
    // what remains, the mode control and clip name included.
    delete m_splitter;
    m_splitter = nullptr;
}

void QmrMainWindow::splashMessage(const QString& text) {
    if (m_splash) m_splash->showMessage(text, int(kSplashAlignment), Qt::white);
}

// Widgets are created without a parent here and get one when a layout, the splitter or
// setCentralWidget takes them. The viewer needs the mode control, and the signal connections need
// both bin and viewer, which fixes the order of the steps.
void QmrMainWindow::buildCentralWidget() {
    auto* central = new QWidget;
    central->setContentsMargins(0, 0, 0, 0);
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(0, 0, 0, 0);
    centralLayout->setSpacing(0);

    auto* binPane = new QWidget;
    binPane->setContentsMargins(0, 0, 0, 0);
    auto* binLayout = new QVBoxLayout(binPane);
    binLayout->setContentsMargins(7, 7, 0, 7);
    auto* viewerPane = new QWidget;
    viewerPane->setContentsMargins(0, 0, 0, 0);
    auto* viewerLayout = new QVBoxLayout(viewerPane);
    viewerLayout->setContentsMargins(0, 7, 7, 7);

    splashMessage(QStringLiteral("Loading Bin ..."));
    m_bin = new QmrBrowser;
    m_bin->setContentsMargins(0, 0, 0, 0);

    auto* modeRow = new QHBoxLayout;
    modeRow->setContentsMargins(0, 0, 2, 0);
    m_modeControl = new QovSegmentControl(nullptr, 95);
    m_modeControl->setContentsMargins(0, 0, 0, 0);
    // The segments must stand in the order that QMR::viewerModeIndex counts the modes, because its
    // result is used as a segment index below.
    m_modeControl->addSegment(QMR::uiStrings["viewer_capture_mode_label"], 95);
    m_modeControl->addSegment(QMR::uiStrings["viewer_playback_mode_label"], 97);
    m_modeControl->addSegment(QMR::uiStrings["viewer_output_mode_label"], 122);
    m_clipName = new QLineEdit;
    m_clipName->setObjectName(QStringLiteral("lineEditThatActsLikeLabelBright"));
    m_clipName->setContentsMargins(0, 0, 0, 0);
    m_clipName->setMinimumWidth(50);
    m_clipName->setAlignment(Qt::AlignRight | Qt::AlignBottom);
    m_clipName->setReadOnly(true);
    m_clipName->setFocusPolicy(Qt::NoFocus);
    modeRow->addWidget(m_modeControl, 0, Qt::AlignLeft);
    modeRow->addWidget(m_clipName, 1);

    splashMessage(QStringLiteral("Loading Viewer ..."));
    if (m_devices) {
        // A preferred card wins; otherwise the first one is taken. With two cards and none
        // preferred the index becomes 0, with no cards it stays kNoDevice, and without a factory
        // it keeps its initial -1.
        m_deviceIndex = m_devices->FindPreferredDevice(StreamsDeviceFactory::kCardNodeFlag);
        if (m_deviceIndex == StreamsDeviceFactory::kNoDevice && m_devices->GetDeviceCount() > 0) m_deviceIndex = 0;
    }
    m_viewer = new QmrViewer(m_modeControl, nullptr, Qt::WindowFlags(), m_deviceIndex, m_viewerMode);
    m_bin->setViewer(m_viewer);
    // The mode is read back from the viewer, so the segment shows the mode the viewer is really
    // in, even if that differs from the one asked for.
    m_viewerMode = m_viewer->mode();
    m_modeControl->setCurrentSegment(QMR::viewerModeIndex(m_viewerMode));

    binLayout->addWidget(m_bin, 1);
    viewerLayout->addLayout(modeRow, 0);
    viewerLayout->addWidget(m_viewer, 1);

    m_splitter = new QSplitter(Qt::Horizontal);
    m_splitter->setContentsMargins(0, 0, 0, 0);
    m_splitter->addWidget(binPane);
    m_splitter->addWidget(viewerPane);
    // When the window is resized, the bin keeps its width and the viewer takes up the difference.
    m_splitter->setStretchFactor(0, 0);
    m_splitter->setStretchFactor(1, 1);
    centralLayout->addWidget(m_splitter);
    setCentralWidget(central);

    connect(m_bin, &QmrBrowser::itemDoubleClicked, this, &QmrMainWindow::doubleClickFromBrowser);
    connect(m_bin, &QmrBrowser::batchCapture, this, &QmrMainWindow::handleBatchCapture);
    connect(m_bin, &QmrBrowser::itemRemoved, m_viewer, &QmrViewer::itemRemovedFromBin);
    connect(m_viewer, &QmrViewer::changedClipName, m_clipName, &QLineEdit::setText);
    connect(m_viewer, &QmrViewer::changedModeTargetClip, m_bin, &QmrBrowser::matchSelection);
    connect(m_viewer, &QmrViewer::newLoggedClip, m_bin, &QmrBrowser::handleLoggedClip);
    // Connected only after the segments were added and the starting one chosen, so those steps do
    // not reach viewerModeSegmentChanged as if the user had switched modes. The overload is named
    // because the signal also exists with a text.
    connect(m_modeControl, qOverload<int>(&QovSegmentControl::currentSegmentChanged), this,
            &QmrMainWindow::viewerModeSegmentChanged);
    connect(this, &QmrMainWindow::setViewerSettingsVisible, m_viewer, &QmrViewer::setViewerSettingsVisible);

    // The bin's top edge lines up with the viewer below the mode row.
    binLayout->insertSpacing(0, modeRow->sizeHint().height() + kBinTopGap);
    // QSplitter treats these as proportions when they do not add up to its own width: the defaults
    // 200 and 1000 share the space about 1 to 5, as far as the minimum sizes allow.
    m_splitter->setSizes({m_binWidth, m_viewerWidth});
}

QString QmrMainWindow::workspacePath() { return QMR::lastWorkspacePath(); }

bool QmrMainWindow::saveWorkspace(const QString& path) { return QMR::saveWorkspaceFile(path, collectWorkspace()); }

bool QmrMainWindow::loadWorkspace(const QString& path) {
    QVariantMap workspace;
    // A file that cannot be read changes nothing in the window; the constructor relies on the
    // false to fall back to the default size.
    if (!QMR::readWorkspaceFile(path, &workspace)) return false;
    applyWorkspace(workspace);
    QMR::keepOnDesktop(this);
    return true;
}

QVariantMap QmrMainWindow::collectWorkspace() const {
    // Asks for the existing dialog only, so that saving a workspace never creates one. No dialog
    // counts as not visible, and no viewer is stored as mode -1.
    const QmrPreferences* preferences = QmrPreferences::existingInstance();
    return QMR::collectWorkspace(this, m_splitter, m_viewer ? QMR::viewerModeIndex(m_viewer->mode()) : -1,
                                 preferences && preferences->isVisible());
}

// Works both before and after the central widget is built. The mode and the preferences flag are
// only stored, for the constructor to use; a viewer that already exists is not switched. Widths
// missing from the file leave the current values alone.
void QmrMainWindow::applyWorkspace(const QVariantMap& workspace) {
    const QMR::WorkspaceLayout layout = QMR::decodeWorkspace(workspace);
    QMR::placeWorkspaceWindow(this, layout);
    // The file's number is bounded to a mode as it is read.
    m_viewerMode = QMR::viewerModeFromIndex(layout.viewerMode).value_or(QmrViewerMode::Capture);
    if (layout.hasBinWidth) m_binWidth = layout.binWidth;
    if (layout.hasViewerWidth) m_viewerWidth = layout.viewerWidth;
    m_showPreferences = layout.prefsVisible;
    if (m_splitter) QMR::placeWorkspaceSplitter(m_splitter, layout);
}

void QmrMainWindow::stopRunningOperation() {
    if (!m_viewer) return;
    // A batch that can still be cancelled counts as running even when no capture or deck operation
    // is active at this moment.
    if (QmrDataSingleton::isCapturing() || QmrDataSingleton::deckControlActive() || m_viewer->hasBatchCancel()) {
        m_viewer->stop(QStringLiteral("closing"));
    }
}

void QmrMainWindow::closeUnattended() {
    // Lives until the function returns, so it covers the whole of close(), which runs closeEvent
    // before it comes back.
    const QmrPrompt::Unattended unattended;
    m_closeUnattended = true;
    close();
    m_closeUnattended = false;
}

void QmrMainWindow::closeEvent(QCloseEvent* event) {
    // Scripts are refused from here on: a command queued behind this close
    // would run on a window that is going.
    if (m_scripting) m_scripting->refuseCommands();
    // A capture is finished first, so that its clip is in the bin saved below.
    stopRunningOperation();
    // Follows the stop above, which is what makes a running batch come to its end.
    waitForBatchEnd();
    saveWorkspace(workspacePath());
    // The bin is saved in an unattended close too; the flag only leaves out the question, so a
    // failed save then does not keep the window open.
    if (m_bin && !m_bin->saveBin() && !m_closeUnattended) {
        const QMessageBox::StandardButton answer = QmrPrompt::ask(
            this, QMessageBox::Warning, QMR::uiStrings["full_app_name"],
            tr("The bin was not saved. Quit without saving it?"), QMessageBox::Discard | QMessageBox::Cancel,
            QMessageBox::Cancel);
        // Cancel is the default answer, and anything but Discard keeps the window. Scripts are
        // then accepted again, but a stopped capture is not resumed and the workspace file has
        // already been written.
        if (answer != QMessageBox::Discard) {
            event->ignore();
            if (m_scripting) m_scripting->acceptCommands();
            return;
        }
    }
    event->accept();
    // The server goes with the window, once the command that may have
    // asked for this close has answered; the destructor stops it when the
    // event loop ends first.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // By the time this queued call runs the window may have been shown again; the server
            // then stays up.
            if (!isVisible()) stopScriptingServer();
        },
        Qt::QueuedConnection);
}

void QmrMainWindow::doubleClickFromBrowser(QmrEditInfo info, QMR::BrowserFileGenre genre) {
    switch (genre) {
    case QMR::kGenreVideo:
    case QMR::kGenreAudioVideo:
    case QMR::kGenreAudio:
        if (m_viewer) {
            // The viewer is brought into playback before it is given the clip.
            m_viewer->showForPlayback();
            m_viewer->changedEditInfo(info);
        }
        break;
    case QMR::kGenreEdl:
        openEditListBatch(info.path());
        break;
    default:
        // Stills and unknown kinds open nothing.
        break;
    }
}

void QmrMainWindow::openPreferences() {
    QmrPreferences* preferences = QmrPreferences::instance(this);
    preferences->show();
    preferences->raise();
}

void QmrMainWindow::preferenceChanged(int type, int value) {
    if (type == kScriptingPreference) {
        // The stored setting decides, not the value passed in, which is 0 for this type. A changed
        // port also arrives here: an enabled server is started anew at the new port, and a
        // disabled one stays stopped.
        if (QmrPreferences::scriptingEnabled()) {
            startScriptingServer();
        } else {
            stopScriptingServer();
        }
    }
    // For this type the value is the preview rate, carried as an int and turned back into its
    // enum.
    if (type == kPreviewRatePreference && m_viewer) m_viewer->setPreviewRate(QMR::PreviewRate(value));
}

void QmrMainWindow::toggleViewerSettings() {
    // Goes out as the window's own signal, which buildCentralWidget connected to the viewer's
    // slot, so the menu and scripts take the same path.
    if (m_viewer) emit setViewerSettingsVisible(!m_viewer->viewerSettingsVisible());
}
