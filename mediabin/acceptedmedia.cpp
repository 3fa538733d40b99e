/*
 * Decides whether a path can be taken as media by trying it out, with the suffix consulted only
 * for edit lists. A folder is first searched for an image that can stand for it; otherwise a clip
 * is opened on the path, and only if that gives no picture or sound are the edit-list readers
 * asked about the suffix. Each check builds its own clip or batch and keeps nothing between calls.
 */
#include "mediabin/acceptedmedia.h"

#include "app/guipaths.h"
#include "app/services/preferredcodecs.h"
#include "streams/clip/streamsclip.h"
#include "streams/factory/streamsbatch.h"
#include "streams/records/dataedlfeatures.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/values/fourcc.h"

#include <QDir>
#include <QDirIterator>

#include <algorithm>

namespace QMR {

QString firstSequenceImageInFolder(const QString& folder) {
    const QDir dir(folder);
    // An empty path makes QDir mean the current directory, so it is turned away explicitly.
    if (folder.isEmpty() || !dir.exists()) return QString();
    // A sequence folder holds thousands of frames: the names come with the
    // kinds the listing itself gives (files, not links, no status call per
    // entry), sorted as a listing by name sorts them, and only the first
    // candidates are asked whether they can be read.
    static const QLatin1String kExtensions[] = {QLatin1String(".dpx"), QLatin1String(".tga"), QLatin1String(".bmp")};
    QStringList names;
    QDirIterator entries(folder, QDir::Files | QDir::NoSymLinks);
    while (entries.hasNext()) {
        entries.next();
        const QString name = entries.fileName();
        for (const QLatin1String& extension : kExtensions) {
            if (name.endsWith(extension, Qt::CaseInsensitive)) {
                names.append(name);
                break;
            }
        }
    }
    // Plain string order, with no sense of numbers: "a_10.dpx" sorts before "a_9.dpx", so the
    // first frame is found only where numbers are padded to equal length.
    std::sort(names.begin(), names.end());
    QString path = folder;
    if (!path.endsWith(QLatin1Char('/'))) path += QLatin1Char('/');
    for (const QString& name : names) {
        // Stops at the first readable name; an unreadable first frame is passed over for the next.
        if (QFileInfo(path + name).isReadable()) return path + name;
    }
    return QString();
}

QString fileTypeDescription(StreamsData& features, int countProperty, int extensionProperty, int descriptionProperty,
                            const QString& extension) {
    const int64_t count = features.GetType64(countProperty);
    for (int i = 0; i < count; ++i) {
        StreamsPath entry;
        features.QueryTypePathN(extensionProperty, entry, i);
        QString text = QMR::fromStreamsPath(entry);
        // Lets an entry "mov" match ".mov"; the extension argument must bring its own dot.
        if (!text.contains(QLatin1Char('.'))) text.prepend(QLatin1Char('.'));
        if (text.compare(extension, Qt::CaseInsensitive) != 0) continue;
        StreamsPath description;
        // Extensions and descriptions are parallel lists joined by index, so i must be the same in
        // both queries.
        features.QueryTypePathN(descriptionProperty, description, i);
        return QMR::fromStreamsPath(description);
    }
    return QString();
}

QString editListType(const QString& extension) {
    StreamsBatch batch;
    batch.Open();
    StreamsDataEdlFeatures features;
    // Asked while the batch is open; the record holds the answer after Close.
    batch.Query(&features);
    batch.Close();
    return fileTypeDescription(features, StreamsDataEdlFeatures::EntryCount, StreamsDataEdlFeatures::Extension,
                               StreamsDataEdlFeatures::Description, extension);
}

namespace {

bool clipOpens(const QString& path) {
    StreamsClip clip;
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.toUtf8().constData()));
    request.SetType64(StreamsDataFile::Read, 1);
    clip.Set(&request);
    // The path and the toolkit preferences are both given to the clip before it opens.
    QMR::applyPreferredToolkits(&clip);
    bool media = false;
    if (clip.Open() == STREAMS_OK) {
        StreamsDataMedia description;
        clip.Query(&description);
        const uint32_t video = uint32_t(description.GetType64(StreamsDataMedia::VideoFormat));
        const uint32_t audio = uint32_t(description.GetType64(StreamsDataMedia::AudioFormat));
        // Opening is not enough: at least one of the two formats must be neither 0 nor the unknown
        // code.
        media = (video != 0 && video != kFourccUnknown) || (audio != 0 && audio != kFourccUnknown);
    }
    clip.Close();
    return media;
}

}  // namespace

bool isAcceptedMediaFile(QFileInfo& info) {
    if (!info.exists()) return false;
    if (info.isDir()) {
        const QString first = firstSequenceImageInFolder(info.filePath());
        if (!first.isEmpty()) {
            // A folder is accepted on finding a readable image, without opening it as a clip. The
            // caller's info changes only here.
            info.setFile(first);
            return true;
        }
    } else if (!info.isFile()) {
        return false;
    }
    // A folder without such images gets here too and may still open as a clip. The clip goes
    // first, so the readers are queried only when it fails; suffix() gives the part after the last
    // dot, "edl" for "reel.01.edl".
    return clipOpens(info.filePath()) || !editListType(QLatin1Char('.') + info.suffix()).isEmpty();
}

}  // namespace QMR
