/*
 * Turns directory changes into new probes of clips. A change only starts the timer, and when it
 * runs out testFiles walks the tree from the model's root and compares each probed file's Online
 * text with the disk. Nothing here writes an item's values: startProbe is left to bring them up to
 * date.
 */
#include "mediabin/binwatcher.h"

#include "mediabin/binitem.h"
#include "mediabin/binmodel.h"

#include <QDir>
#include <QFileInfo>

namespace {

void collectLeaves(const QmrBrowserItem* item, QList<const QmrBrowserItem*>* out) {
    for (const QmrBrowserItem* child : item->children()) {
        if (child->childCount() == 0)
            out->append(child);
        else
            collectLeaves(child, out);
    }
}

}  // namespace

QmrBinWatcher::QmrBinWatcher(QmrBrowserModel* model, QObject* parent) : QObject(parent), m_model(model) {
    m_testTimer.setSingleShot(true);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, &QmrBinWatcher::folderChanged);
    connect(&m_testTimer, &QTimer::timeout, this, &QmrBinWatcher::testFiles);
}

void QmrBinWatcher::watch(const QString& path) {
    if (!QDir::isAbsolutePath(path)) return;
    watchFolder(QFileInfo(path).absolutePath());
}

void QmrBinWatcher::watchFolder(const QString& folder) {
    if (m_folders.contains(folder)) return;
    // A folder the watcher refuses stays out of the set, so a later call tries it again.
    if (m_watcher.addPath(folder)) m_folders.insert(folder);
}

void QmrBinWatcher::unwatchFolder(const QString& folder) {
    m_watcher.removePath(folder);
    m_folders.remove(folder);
}

// Starting a running timer restarts it: changes at 0 and 300 ms give one test at 800 ms.
void QmrBinWatcher::folderChanged() { m_testTimer.start(kFileTestDelayMs); }

void QmrBinWatcher::testFiles() {
    QList<const QmrBrowserItem*> leaves;
    collectLeaves(m_model->root(), &leaves);
    for (const QmrBrowserItem* leaf : leaves) {
        if (!leaf->isProbedFile()) continue;
        const QString path = leaf->text(QmrBrowserItem::Path);
        // Any text but "No" counts as online, an empty one too.
        const bool markedOnline = leaf->text(QmrBrowserItem::Online) != QLatin1String("No");
        if (markedOnline != QFileInfo::exists(path)) m_model->startProbe(leaf->text(QmrBrowserItem::Id), path, false);
    }
}
