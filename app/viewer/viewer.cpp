#include "app/viewer/viewer.h"

#include "app/viewer/viewerstate.h"

QmrViewer::QmrViewer(QmrBrowser* bin, QovSegmentControl* modeControl, QWidget* parent, Qt::WindowFlags flags,
                     int deviceIndex, int mode)
    : QmrViewer(bin, modeControl, parent, flags, deviceIndex, mode, BridgeFactory()) {}

QmrViewer::QmrViewer(QmrBrowser* bin, QovSegmentControl* modeControl, QWidget* parent, Qt::WindowFlags flags,
                     int deviceIndex, int mode, const BridgeFactory& makeBridge)
    : QWidget(parent, flags), m_bin(bin), m_modeControl(modeControl) {
    construct(deviceIndex, mode, makeBridge);
}

QmrViewer::~QmrViewer() = default;

void QmrViewer::construct(int, int, const BridgeFactory&) {}
int QmrViewer::mode() const { return 1; }
void QmrViewer::setMode(int) {}
bool QmrViewer::openClipFile(const QString&) { return false; }
void QmrViewer::showForPlayback() {}
QString QmrViewer::loadedFile() const { return QString(); }
int QmrViewer::frames() { return 0; }
QString QmrViewer::setCaptureFileName(const QString&) { return QString(); }
void QmrViewer::releaseDevice() {}
void QmrViewer::setDeviceIndex(int) {}
void QmrViewer::setBatchCancel(std::function<void()> cancel) { m_batchCancel = std::move(cancel); }
bool QmrViewer::offersMode(int) const { return true; }
int64_t QmrViewer::rememberedOffset(int, const QString&, int64_t fallback) const { return fallback; }
void QmrViewer::updateSplitterSize(const QList<int>&) {}
void QmrViewer::setViewerSettingsVisible(bool) {}
bool QmrViewer::viewerSettingsVisible() const { return true; }
void QmrViewer::play() {}
void QmrViewer::pause() {}
void QmrViewer::crashRecord() {}
void QmrViewer::gotoInPoint() {}
void QmrViewer::gotoOutPoint() {}
void QmrViewer::gotoFrame(int) {}
void QmrViewer::stop(const QString&) {}
void QmrViewer::setPreviewRate(QMR::PreviewRate) {}
void QmrViewer::itemRemovedFromBin(const QString&) {}
void QmrViewer::loadEditInfo(QmrEditInfo&) {}
void QmrViewer::changedEditInfo(const QmrEditInfo&) {}
void QmrViewer::updateEditInfo(const QmrEditInfo&) {}
void QmrViewer::handleLoggedClip(const QVariantMap&) {}
void QmrViewer::setFocusToViewer() {}
void QmrViewer::captureStarted() {}
void QmrViewer::captureStopped() {}
void QmrViewer::timerTick() {}
void QmrViewer::keyPressEvent(QKeyEvent* event) { QWidget::keyPressEvent(event); }
void QmrViewer::keyReleaseEvent(QKeyEvent* event) { QWidget::keyReleaseEvent(event); }
void QmrViewer::focusOutEvent(QFocusEvent* event) { QWidget::focusOutEvent(event); }
