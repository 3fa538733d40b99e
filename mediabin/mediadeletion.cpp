/*
 * Turns a list of media items into a plan of files and folders, then carries the plan out.
 * planMediaDeletion only looks at the disk; deleteMedia is the one step that changes it, and it
 * works from the plan alone without listing folders again. A frame that appears between the two is
 * therefore left, and its folder with it, as rmdir refuses a folder that still holds something.
 * The set from perFrameExtensions decides which sequence items are expanded into frames; the
 * others are handled as plain paths. Each entry keeps its place in entryFiles and entryGone, so
 * results are matched to entries by index.
 */
#include "mediabin/mediadeletion.h"

#include "app/guipaths.h"
#include "streams/factory/mediafeaturesregistry.h"
#include "streams/records/datamediafeatures.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace QMR {

namespace {

enum class EntryKind { kMissing, kFileOrLink, kOther };

// lstat: a link is a link, whatever it points at.
EntryKind entryKind(const QString& path) {
    struct stat info {};
    // Any failure of lstat reads as missing, not only an absent path.
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) return EntryKind::kMissing;
    if (S_ISREG(info.st_mode) || S_ISLNK(info.st_mode)) return EntryKind::kFileOrLink;
    return EntryKind::kOther;
}

struct SequenceName {
    QString prefix;
    int digits = 0;
    QString extension;
};

// prefix, the longest run of digits before the extension dot, extension.
bool splitSequenceName(const QString& fileName, const QSet<QString>& perFrame, SequenceName* out) {
    // The lazy prefix leaves the whole last run of digits to the second group: "shot2_0010.dpx"
    // gives "shot2_", 4 digits and "dpx". A name without digits right before the extension does
    // not match.
    static const QRegularExpression pattern(QStringLiteral("^(.*?)([0-9]+)\\.([^.]+)$"));
    const QRegularExpressionMatch match = pattern.match(fileName);
    // The lookup is in lower case, but out keeps the extension as the name spells it. On false,
    // out is untouched.
    if (!match.hasMatch() || !perFrame.contains(match.captured(3).toLower())) return false;
    out->prefix = match.captured(1);
    out->digits = match.capturedLength(2);
    out->extension = match.captured(3);
    return true;
}

}  // namespace

QSet<QString> perFrameExtensions() {
    BuildMediaRegistry();
    StreamsDataMediaFeatures registry(StreamsMediaRegistry());
    using M = StreamsDataMediaFeatures;
    QSet<QString> extensions;
    int64_t count = 0;
    // If the query leaves count at 0, the set is empty and planMediaDeletion treats every sequence
    // item as a plain path.
    registry.QueryType64(M::FileTypeCount, count);
    for (int i = 0; i < count; ++i) {
        int64_t flags = 0;
        registry.QueryType64N(M::FileTypeFlags, flags, i);
        if (!(flags & kFileTypePerFrame)) continue;
        StreamsPath extension;
        if (registry.QueryTypePathN(M::FileTypeExtension, extension, i) != 0) continue;
        QString text = fromStreamsPath(extension).toLower();
        // splitSequenceName captures the extension without its dot, so the set must hold it that
        // way too.
        if (text.startsWith(QLatin1Char('.'))) text.remove(0, 1);
        if (!text.isEmpty()) extensions.insert(text);
    }
    return extensions;
}

MediaDeletionPlan planMediaDeletion(const QList<MediaDeletionEntry>& entries, const QSet<QString>& perFrame) {
    MediaDeletionPlan plan;
    QSet<QString> planned;
    QSet<QString> foldersPlanned;
    // An entry owns a file even when an earlier entry already planned it, so a failed deletion
    // counts against both, while plan.files lists it once.
    const auto take = [&](const QString& file, QStringList* owned) {
        owned->append(file);
        if (planned.contains(file)) return;
        planned.insert(file);
        plan.files.append(file);
    };
    for (const MediaDeletionEntry& entry : entries) {
        QStringList owned;
        if (!QDir::isAbsolutePath(entry.path)) {
            // The empty list keeps entryFiles in step with entries; deleteMedia reports such an
            // entry as gone.
            plan.entryFiles.append(owned);
            continue;
        }
        // Duplicates are found by comparing text, so "/a/./b.mov" and "/a/b.mov" must first become
        // the same string.
        const QString path = QDir::cleanPath(entry.path);
        const QFileInfo info(path);
        SequenceName name;
        if (entry.isSequence && splitSequenceName(info.fileName(), perFrame, &name)) {
            const QString folder = info.path();
            for (const QString& frame : sequenceFrameFiles(folder, name.prefix, name.digits, name.extension))
                take(frame, &owned);
            for (const char* companion : {"wav", "scc"}) {
                const QString file = folder + QLatin1Char('/') + name.prefix + QLatin1Char('.') + QLatin1String(companion);
                if (entryKind(file) == EntryKind::kFileOrLink) take(file, &owned);
            }
            // The prefix must equal the folder name exactly: "/cap/shot/shot0001.dpx" qualifies,
            // "/cap/shot/shot_0001.dpx" does not. Hidden and system entries are listed below so
            // that they too keep the folder.
            if (QFileInfo(folder).fileName() == name.prefix && !foldersPlanned.contains(folder)) {
                // The folder goes only when these files are all it holds.
                const QStringList left = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                                QDir::NoDotAndDotDot);
                bool onlyPlanned = true;
                for (const QString& entryName : left) {
                    if (!planned.contains(folder + QLatin1Char('/') + entryName)) {
                        onlyPlanned = false;
                        break;
                    }
                }
                if (onlyPlanned) {
                    foldersPlanned.insert(folder);
                    plan.folders.append(folder);
                }
            }
        } else if (entryKind(path) == EntryKind::kFileOrLink) {
            take(path, &owned);
        }
        plan.entryFiles.append(owned);
    }
    return plan;
}

MediaDeletionResult deleteMedia(const MediaDeletionPlan& plan) {
    MediaDeletionResult result;
    QSet<QString> failed;
    for (const QString& file : plan.files) {
        // unlink never removes a folder, and takes a link, not its target.
        if (::unlink(QFile::encodeName(file).constData()) != 0 && entryKind(file) != EntryKind::kMissing) {
            failed.insert(file);
            result.failedFiles.append(file);
        }
    }
    for (const QString& folder : plan.folders) {
        // rmdir removes only an empty folder.
        if (::rmdir(QFile::encodeName(folder).constData()) == 0) result.removedFolders.append(folder);
    }
    // A folder that could not be removed does not count against an entry; it is only absent from
    // removedFolders.
    for (const QStringList& owned : plan.entryFiles) {
        bool gone = true;
        for (const QString& file : owned) {
            if (failed.contains(file)) {
                gone = false;
                break;
            }
        }
        result.entryGone.append(gone);
    }
    return result;
}

}  // namespace QMR
