// The card follows the application's activation: given up while another
// program is active, taken back on return, unless the user asked to hold it
// or a capture or a deck-driven operation runs on it.
#include "app/window/mainwindow.h"

#include "app/services/datasingleton.h"
#include "app/viewer/viewer.h"
#include "app/window/preferencesdialog.h"

#include <QEvent>

bool QmrMainWindow::holdsDevice() {
    return QmrPreferences::holdDeviceInBackground() || QmrDataSingleton::isCapturing() ||
           QmrDataSingleton::deckControlActive();
}

bool QmrMainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ApplicationDeactivate) {
        attemptToReleaseDevice(m_deviceIndex);
    } else if (event->type() == QEvent::ApplicationActivate) {
        attemptToAcquireDevice(m_deviceIndex);
    }
    Q_UNUSED(watched);
    // Every event goes on to its own handling.
    return false;
}

void QmrMainWindow::attemptToAcquireDevice(int index) {
    if (holdsDevice()) return;
    if (m_viewer) m_viewer->setDeviceIndex(index);
    m_deviceIndex = index;
}

void QmrMainWindow::attemptToReleaseDevice(int index) {
    Q_UNUSED(index);
    if (!holdsDevice() && m_viewer) m_viewer->releaseDevice();
}

void QmrMainWindow::changeDeviceTo(int index, bool force) {
    if (holdsDevice() && !force) return;
    if (m_viewer) m_viewer->setDeviceIndex(index);
    m_deviceIndex = index;
}

void QmrMainWindow::changeDeviceTo(int index) { changeDeviceTo(index, false); }
