// The folder watching that keeps the bin's clips' online state current:
// each clip's folder is watched once, and kFileTestDelayMs after the last
// change in any of them the clips whose Online value disagrees with their
// file are probed again (the probe's report sets it). Folders and relative
// paths are never probed or watched.
//
// GUI thread only, as the model it reads.
#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

class QmrBrowserModel;

class QmrBinWatcher : public QObject {
    Q_OBJECT
public:
    // How long after the last change in a watched folder the clips are
    // tested against their files.
    static constexpr int kFileTestDelayMs = 500;

    explicit QmrBinWatcher(QmrBrowserModel* model, QObject* parent = nullptr);

    // Watches the folder of an absolute path (once per folder).
    void watch(const QString& path);
    // A folder leaves the watcher (before it is deleted); back is taken
    // again with watchFolder when it stayed.
    void unwatchFolder(const QString& folder);
    void watchFolder(const QString& folder);
    QStringList folders() const { return m_watcher.directories(); }

public slots:
    // A watched folder changed: the test runs once the changes stop.
    void folderChanged();
    // Probes again every clip whose Online value disagrees with its file.
    void testFiles();

private:
    QmrBrowserModel* m_model;
    QFileSystemWatcher m_watcher;
    // Beside the watcher: its own list is copied at every call.
    QSet<QString> m_folders;
    QTimer m_testTimer;
};
