// The main window as the scripting server's target: the server itself
// (started, moved and stopped as the preferences say) and the window's,
// bin's, viewer's and preferences' operations a script may call. The
// commands run on the GUI thread, one at a time (app/scripting/).
#include "app/window/mainwindow.h"

#include "app/scripting/scriptgroups.h"
#include "app/scripting/scriptingserver.h"
#include "app/viewer/viewer.h"
#include "app/widgets/qovsegmentcontrol.h"
#include "app/window/preferencesdialog.h"
#include "mediabin/binpanel.h"

void QmrMainWindow::startScriptingServer() {
    if (!m_scripting) {
        m_scripting = new QmrScriptingServer(
            [this](const QMR::ScriptCommand& command) { return QMR::runScriptCommand(*this, command); }, this);
    }
    // A port that cannot be listened on leaves the server stopped; the
    // reason is in the debug output and on the Scripting page.
    m_scripting->start(QmrPreferences::scriptingPort());
    showScriptingStatus();
}

void QmrMainWindow::stopScriptingServer() {
    if (m_scripting) m_scripting->stop();
    showScriptingStatus();
}

void QmrMainWindow::showScriptingStatus() {
    QmrPreferences* preferences = QmrPreferences::existingInstance();
    if (!preferences) return;
    preferences->setScriptingStatus(m_scripting ? m_scripting->statusText()
                                                : QStringLiteral("Not listening: scripting is off"));
}

void QmrMainWindow::addItemsWithPaths(const QStringList& paths) {
    if (m_bin) m_bin->addItemsWithPaths(&paths);
}

QStringList QmrMainWindow::filePaths() {
    return m_bin ? m_bin->filePaths() : QStringList();
}

// The viewer's operations are called only while it exists (hasViewer).
bool QmrMainWindow::openClipFile(const QString& path) { return m_viewer->openClipFile(path); }
void QmrMainWindow::play() { m_viewer->play(); }
void QmrMainWindow::pause() { m_viewer->pause(); }
void QmrMainWindow::stop(const QString& reason) { m_viewer->stop(reason); }
void QmrMainWindow::gotoInPoint() { m_viewer->gotoInPoint(); }
void QmrMainWindow::gotoOutPoint() { m_viewer->gotoOutPoint(); }
void QmrMainWindow::gotoFrame(int frame) { m_viewer->gotoFrame(frame); }
QString QmrMainWindow::loadedFile() { return m_viewer->loadedFile(); }
int QmrMainWindow::frames() { return m_viewer->frames(); }
QmrViewerMode QmrMainWindow::mode() { return m_viewer->mode(); }
bool QmrMainWindow::viewerSettingsVisible() { return m_viewer->viewerSettingsVisible(); }
void QmrMainWindow::crashRecord() { m_viewer->crashRecord(); }
QString QmrMainWindow::modeRefusal(QmrViewerMode mode) { return m_viewer->modeRefusal(mode); }

void QmrMainWindow::setCurrentModeSegment(int segment) {
    if (m_modeControl) m_modeControl->setCurrentSegment(segment);
}

// The capture page takes one parameter, the clip's file name.
QString QmrMainWindow::setCaptureFileName(const QString& key, const QString& value) {
    if (key != QLatin1String("file_name")) return QString();
    return m_viewer->setCaptureFileName(value);
}

QWidget* QmrMainWindow::preferencesDialog() { return QmrPreferences::existingInstance(); }
