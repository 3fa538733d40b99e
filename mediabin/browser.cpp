/*
 * Logs calls in place of doing bin work: the slots here append their name and arguments to m_calls
 * and open, save or show nothing. Paths are gathered apart from the log, in m_paths, so clearing
 * the calls leaves them, and a path given twice is listed twice.
 */
#include "mediabin/browser.h"

namespace {

const QString kFilePathKey = QStringLiteral("file_path");

}  // namespace

QmrBrowser::QmrBrowser(QWidget* parent, Qt::WindowFlags flags) : QWidget(parent, flags) {
    setObjectName(QStringLiteral("browser"));
}

void QmrBrowser::record(const char* name, const QVariantList& arguments) {
    m_calls.append({QString::fromLatin1(name), arguments});
}

void QmrBrowser::keepPathOf(const QVariantMap& map) {
    // A map without the key yields an empty string, so it is logged by the caller but adds no
    // path.
    const QString path = map.value(kFilePathKey).toString();
    if (!path.isEmpty()) m_paths.append(path);
}

void QmrBrowser::setViewer(QmrViewer* viewer) {
    m_viewer = viewer;
    // Logged as a plain address, to be read back as void* and compared, not used to reach the
    // viewer.
    record("setViewer", {QVariant::fromValue(static_cast<void*>(viewer))});
}

void QmrBrowser::loadEditInfo(QmrEditInfo& info) {
    record("loadEditInfo", {QVariant::fromValue(info)});
}

QStringList QmrBrowser::filePaths() const {
    return m_paths;
}

void QmrBrowser::reopenLastBin() {
    record("reopenLastBin");
}

void QmrBrowser::newBin() {
    record("newBin");
}

void QmrBrowser::openBin() {
    record("openBin");
}

void QmrBrowser::importFiles() {
    record("importFiles");
}

bool QmrBrowser::saveBin() {
    record("saveBin");
    return m_saveAnswer;
}

bool QmrBrowser::saveBinAs() {
    record("saveBinAs");
    return m_saveAnswer;
}

void QmrBrowser::addItemWithMap(QVariantMap map) {
    record("addItemWithMap", {map});
    keepPathOf(map);
}

void QmrBrowser::addItemsWithPaths(const QStringList* paths) {
    // A null list is logged as an invalid QVariant, which keeps it distinct from an empty list.
    record("addItemsWithPaths", {paths ? QVariant(*paths) : QVariant()});
    if (paths) m_paths.append(*paths);
}

void QmrBrowser::matchSelection(QString path) {
    record("matchSelection", {path});
}

void QmrBrowser::updateEditInfo(QmrEditInfo info) {
    record("updateEditInfo", {QVariant::fromValue(info)});
}

void QmrBrowser::handleLoggedClip(QVariantMap map) {
    record("handleLoggedClip", {map});
    keepPathOf(map);
}
