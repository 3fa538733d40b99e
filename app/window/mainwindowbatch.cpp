// The main window's side of batch capture: the bin's selection runs one
// modally, a double-clicked edit list opens one beside the window. While
// a batch runs neither replaces it: the running dialog is raised and the
// user told. The close cancels a running batch and waits for its end while
// handling events (the engine may be waiting on a question the GUI thread
// answers), so that the clips it captured are in the bin that is saved.
#include "app/window/mainwindow.h"

#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "mediabin/batchcapture.h"
#include "mediabin/binpanel.h"
#include "streams/records/dataedl.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

namespace {

constexpr int kBatchEndWaitMs = 10000;
constexpr int kBatchEndPollMs = 20;

}  // namespace

bool QmrMainWindow::raiseRunningBatch() {
    if (!m_batchCapture || !m_batchCapture->isRunning()) return false;
    m_batchCapture->show();
    m_batchCapture->raise();
    m_batchCapture->activateWindow();
    QmrPrompt::ask(m_batchCapture, QMessageBox::Information, QMR::uiStrings["app_name"],
                   tr("A batch capture is running."), QMessageBox::Ok);
    return true;
}

QmrBatchCapture* QmrMainWindow::newBatchCapture(QmrBatchCapture* dialog) {
    delete m_batchCapture;
    m_batchCapture = dialog;
    if (m_bin) connect(dialog, &QmrBatchCapture::addItemToBin, m_bin, &QmrBrowser::addItemWithMap);
    return dialog;
}

void QmrMainWindow::handleBatchCapture(StreamsDataEdl* list) {
    if (raiseRunningBatch()) {
        delete list;
        return;
    }
    const QPointer<QmrBatchCapture> dialog = newBatchCapture(new QmrBatchCapture(list, this, m_viewer, Qt::Dialog));
    // Shown by exec() alone: a dialog already visible would not become modal.
    dialog->exec();
    // Deleted only now: exec() returns once the engine has let go of it.
    delete dialog;
}

void QmrMainWindow::openEditListBatch(const QString& path) {
    if (raiseRunningBatch()) return;
    newBatchCapture(new QmrBatchCapture(path, this, m_viewer, Qt::Dialog))->show();
}

void QmrMainWindow::waitForBatchEnd() {
    // The viewer's stop has cancelled it (stopRunningOperation).
    if (!m_batchCapture || !m_batchCapture->isRunning()) return;
    QElapsedTimer waited;
    waited.start();
    while (m_batchCapture && m_batchCapture->isRunning() && waited.elapsed() < kBatchEndWaitMs) {
        QEventLoop loop;
        QTimer::singleShot(kBatchEndPollMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
}
