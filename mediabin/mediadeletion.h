// What "Delete Media" may delete, decided without a screen, and the
// deletion itself. The rule deletes a clip's own files and nothing else:
//   - a plain item: the regular file or symbolic link at its path (the
//     link goes, never its target); a folder never;
//   - a sequence item whose file name is prefix, a run of d digits and an
//     extension of a one-file-per-frame type (any letter case): in that
//     one folder, the frames named prefix, exactly d digits and that
//     extension, and the companions prefix.wav and prefix.scc; then the
//     folder itself, only when it is left empty and is named after the
//     sequence (the capture setup's sequence folder). A sequence item of
//     another name counts as a plain item;
//   - a path that is not absolute is not touched; a path held by two
//     items is deleted once.
// Nothing is deleted recursively: files are unlinked one by one and a
// folder is only ever removed empty.
#pragma once

#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace QMR {

struct MediaDeletionEntry {
    QString path;
    bool isSequence = false;
};

struct MediaDeletionPlan {
    // Every file and link to delete, each once, in the entries' order.
    QStringList files;
    // Sequence folders that the files leave empty, removed after them.
    QStringList folders;
    // Per entry, in the entries' order: the files it owns.
    QList<QStringList> entryFiles;
};

struct MediaDeletionResult {
    // Files that are still there after their deletion was tried.
    QStringList failedFiles;
    QStringList removedFolders;
    // Per entry: whether every file it owns is gone.
    QList<bool> entryGone;
};

// The extensions of the registry's one-file-per-frame types, lower case.
QSet<QString> perFrameExtensions();

MediaDeletionPlan planMediaDeletion(const QList<MediaDeletionEntry>& entries, const QSet<QString>& perFrame);
MediaDeletionResult deleteMedia(const MediaDeletionPlan& plan);

}  // namespace QMR
