/*
 * Reads one media file on a pool thread and turns what it finds into a map of short texts for the
 * bin, caching a thumbnail on the way. run() waits for a permit of the shared semaphore, restarts
 * the deadline, calls probe() or its test replacement, and emits the map with the id and path it
 * was started for. giveUp() can come from another thread at any moment; the two share the given-up
 * and permit flags, which see to it that a permit is returned once and a late result is dropped.
 * probe() works on its arguments and does not touch those flags.
 */
#include "mediabin/binprobe.h"

#include "mediabin/acceptedmedia.h"
#include "mediabin/binprobepool.h"

#include "app/guinames.h"
#include "app/guipaths.h"
#include "app/guitables.h"
#include "app/services/datasingleton.h"
#include "app/uistrings.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datamediafeatures.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "streams/values/metadata.h"
#include "system/mediaformat_audio.h"
#include "system/timecode.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <sys/stat.h>

namespace {

// Atomic because it is set on one thread and read by the pool's threads. Null means the real
// probe.
std::atomic<QmrBrowserInfoRunnable::ProbeFunction> s_probeForTesting{nullptr};

// The clip's flag for a numbered image sequence, one file per frame.
constexpr uint64_t kClipSequence = 0x80;
// What the FourCC table describes a code it does not know as.
const char* const kUnknownDescription = "????";

// Cells stay one line: metadata is outside input.
QString oneLine(QString text) {
    // Each control character becomes one space, so the length stays the same: "a", tab, "b" turns
    // into "a b".
    for (QChar& c : text)
        if (c.category() == QChar::Other_Control) c = QLatin1Char(' ');
    return text;
}

// Cutting before cleaning is enough to keep the limit, since oneLine never lengthens a text.
QString limited(const QString& text) { return oneLine(text.left(QmrBrowserInfoRunnable::kTextLimit)); }

QString metadataText(const StreamsMetadata& metadata, int item) {
    if (!metadata.HasText(item)) return QString();
    // Room for 32 characters of up to four UTF-8 bytes each.
    char text[QmrBrowserInfoRunnable::kTextLimit * 4 + 1] = {};
    metadata.GetText(text, sizeof text, item);
    return limited(QString::fromUtf8(text));
}

QString fourccText(uint32_t fourcc) {
    char text[16] = {};
    FourccToText(fourcc, text, sizeof text);
    return QStringLiteral("'%1'").arg(QString::fromLatin1(text));
}

// Gives kUnknownDescription for a code the table does not know; probe() compares against that text
// to try other names.
QString fourccDescription(uint32_t fourcc) {
    char text[128] = {};
    StreamsFourcc(fourcc).GetDescription(text, sizeof text);
    return QString::fromLatin1(text);
}

// Takes an unsigned frame count, so the caller must keep negative values out; cast, they would
// turn into huge timecodes.
QString timecodeText(uint32_t frames, const QOVTimeBase& rate, bool dropFrame) {
    char text[32] = {};
    QOVTimeCode2(frames).QueryString(text, sizeof text, rate, dropFrame);
    return QMR::replaceTimecodeSeparator(QString::fromLatin1(text), QStringLiteral(";"));
}

// The name the codec pack gives a decoder of fourcc, or empty.
QString codecName(uint32_t fourcc) {
    StreamsDataCodecFeatures codecs;
    QmrDataSingleton::queryCodecFeatures(&codecs);
    const int64_t count = codecs.GetType64(StreamsDataCodecFeatures::EntryCount);
    for (int i = 0; i < count; ++i) {
        int64_t direction = 0;
        int64_t source = 0;
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, i);
        codecs.QueryType64N(StreamsDataCodecFeatures::Source, source, i);
        // An entry for the other direction can carry the same code, so the direction is tested
        // too. The first matching decoder wins.
        if (direction != kCodecDecode || uint32_t(source) != fourcc) continue;
        StreamsPath name;
        codecs.QueryTypePathN(StreamsDataCodecFeatures::Name, name, i);
        return limited(QMR::fromStreamsPath(name));
    }
    return QString();
}

// The extension is passed with its leading dot. An empty answer makes probe() leave the "type" key
// out of the map altogether.
QString mediaFileType(StreamsDataMediaFeatures& features, const QString& extension) {
    return limited(QMR::fileTypeDescription(features, StreamsDataMediaFeatures::FileTypeCount,
                                            StreamsDataMediaFeatures::FileTypeExtension,
                                            StreamsDataMediaFeatures::FileTypeDescription, extension));
}

}  // namespace

QmrBrowserInfoRunnable::QmrBrowserInfoRunnable(const QString& itemId, const QString& path, bool selectRow)
    : m_itemId(itemId), m_path(path), m_selectRow(selectRow) {
    // The pool deletes the object after run() returns, so a pointer kept for giveUp() must not be
    // used beyond that.
    setAutoDelete(true);
}

void QmrBrowserInfoRunnable::run() {
    // The codec pack opens with the first probe of the process; neither
    // that nor the wait for a permit is the file's time.
    QmrDataSingleton::instance();
    // Blocks until another probe returns its permit. If giveUp() comes during this wait, it finds
    // no permit to return and only sets the flag; the check after the permit is marked as held
    // then gives it back.
    QMR::probeSemaphore.acquire();
    m_holdsPermit = true;
    // Given up while waiting: the permit goes straight back.
    if (m_givenUp && m_holdsPermit.exchange(false)) QMR::probeSemaphore.release();
    if (m_givenUp) return;
    // Counted from here, the deadline measures the work on the file and not the time spent
    // queueing.
    QmrBrowserProbePool::restartDeadline();
    // Copied once, so the test for null and the call use the same pointer even if it is replaced
    // in between.
    const ProbeFunction replaced = s_probeForTesting;
    QVariantMap info = replaced ? replaced(m_path, true) : probe(m_path, true);
    // Whichever of run() and giveUp() swaps the flag from true releases the permit. A second
    // release would raise the semaphore's count and let too many probes run at once.
    if (m_holdsPermit.exchange(false)) QMR::probeSemaphore.release();
    if (info.isEmpty() || m_givenUp || !QCoreApplication::instance()) return;
    emit refreshInfoAtPath(m_itemId, m_path, m_selectRow, info);
}

// The flag is set before the permit is tried. In the reverse order run() could take its permit
// between the two steps, see no flag, and keep the permit throughout a stuck probe. The read
// itself is not interrupted; only its permit is freed for others.
void QmrBrowserInfoRunnable::giveUp() {
    m_givenUp = true;
    if (m_holdsPermit.exchange(false)) QMR::probeSemaphore.release();
}

void QmrBrowserInfoRunnable::setProbeForTesting(ProbeFunction probe) { s_probeForTesting = probe; }

// A missing or unreadable file still gives a filled map with its status. An empty map means only
// that the path was empty or the application was going away, and run() reports nothing then.
QVariantMap QmrBrowserInfoRunnable::probe(const QString& path, bool cacheThumbnail) {
    QVariantMap info;
    if (!QCoreApplication::instance() || path.isEmpty()) return info;
    const QFileInfo file(path);
    const bool exists = file.exists();
    // FIFOs, sockets and devices are never opened: a read could block or
    // never end. A FIFO or a socket holds something only while someone
    // else serves it, so the bin cannot reach it: it is offline, as a
    // probe given up is.
    struct stat entry {};
    const bool served = exists && ::stat(QFile::encodeName(path).constData(), &entry) == 0 &&
                        (S_ISFIFO(entry.st_mode) || S_ISSOCK(entry.st_mode));
    // Follows links, as stat does above. A folder is not regular, so it is not opened and ends as
    // "Read error" while still online.
    const bool regular = exists && file.isFile();
    const QString extension = QLatin1Char('.') + file.suffix();

    StreamsDataVideoImage frame;
    frame.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
    StreamsDataMedia media;
    StreamsDataFile fileRecord;
    StreamsDataMediaFeatures features;
    int64_t frames = 0;
    int64_t clipFlags = 0;
    // When the file is not regular, the call is skipped and the records keep their defaults. A
    // failure does not end the probe either: an audio file yields no frame, yet its description is
    // used below.
    const bool frameRead =
        regular && QmrDataSingleton::instance()->getFrameFromMediaAtPath(path, &frame, frames, clipFlags, kThumbnailFrame,
                                                                         &media, &fileRecord, &features) == STREAMS_OK;

    const int64_t start = media.GetType64(StreamsDataMedia::Timecode);
    const uint32_t videoFourcc = uint32_t(media.GetType64(StreamsDataMedia::VideoFormat));
    const uint32_t audioFourcc = uint32_t(media.GetType64(StreamsDataMedia::AudioFormat));
    StreamsMetadata metadata;
    media.QueryTypeMetadata(StreamsDataMedia::Metadata, metadata);
    QOVAudioBase audio;
    media.QueryTypeAudioBase(StreamsDataMedia::Audio, audio);
    QOVTimeBase rate;
    media.QueryTypeTimeBase(StreamsDataMedia::FrameRate, rate);
    const bool dropFrame = media.GetType64(StreamsDataMedia::DropFrame) != 0;
    // A description without video carries no code or the unknown one.
    const bool hasVideo = videoFourcc != 0 && videoFourcc != kFourccUnknown;
    const bool hasAudio = audio.GetChannels() > 0;
    int genre = QMR::kGenreUnknown;

    info[QStringLiteral("meta_author")] = metadataText(metadata, StreamsMetadata::kAuthor);
    info[QStringLiteral("meta_copyright")] = metadataText(metadata, StreamsMetadata::kCopyright);
    info[QStringLiteral("modified_time")] = QString::number(fileRecord.GetType64(StreamsDataFile::Modified));
    const QString type = mediaFileType(features, extension);
    if (!type.isEmpty()) info[QStringLiteral("type")] = type;

    const QString empty = dropFrame ? QMR::uiStrings["empty_dropframe"] : QMR::uiStrings["empty_nondropframe"];
    // Out is the last frame, not the one after it: start 100 with 50 frames gives in 100 and out
    // 149. A start of 0 shows the empty text for in, while out is still 49. The clamp keeps a
    // negative start from wrapping in the unsigned cast.
    const QString duration = timecodeText(uint32_t(frames), rate, dropFrame);
    const QString in = start <= 0 ? empty : timecodeText(uint32_t(start), rate, dropFrame);
    const QString out = frames == 0 ? empty : timecodeText(uint32_t(std::max<int64_t>(0, start + frames - 1)), rate, dropFrame);
    // The marks are given the whole media range.
    info[QStringLiteral("mark_duration")] = info[QStringLiteral("media_duration")] = duration;
    info[QStringLiteral("mark_in")] = info[QStringLiteral("media_in")] = in;
    info[QStringLiteral("mark_out")] = info[QStringLiteral("media_out")] = out;

    QString tracks;
    if (hasVideo) {
        genre = QMR::kGenreVideo;
        // These words are data, not display text: the panel's delete action compares the Sequence
        // cell with "Yes" exactly, so they must stay untranslated.
        info[QStringLiteral("sequence")] = (uint64_t(clipFlags) & kClipSequence) ? QStringLiteral("Yes") : QStringLiteral("No");
        info[QStringLiteral("drop_frame")] = dropFrame ? QStringLiteral("Yes") : QStringLiteral("No");
        QString size = QStringLiteral("%1x%2%3")
                           .arg(media.GetType64(StreamsDataMedia::Width))
                           .arg(media.GetType64(StreamsDataMedia::Height))
                           .arg(QMR::scanLetter(int(media.GetType64(StreamsDataMedia::FieldOrder))));
        int64_t scale = 0;
        int64_t frameDuration = 0;
        // The rate is a fraction: 30000 over 1001 shows as "29.97", 25 over 1 as "25.00".
        rate.GetFrameRate(&scale, &frameDuration);
        // A description without a frame duration has no rate to show.
        info[QStringLiteral("rate")] =
            frameDuration > 0 ? QString::number(double(scale) / double(frameDuration), 'f', 2) : QString();
        QString fourcc = fourccText(videoFourcc);
        QString formatName = fourccDescription(videoFourcc);
        // The FourCC table is asked first and the codec pack only for a code it does not know. If
        // both fail, the name becomes "none" and the code is blanked below.
        if (formatName == QLatin1String(kUnknownDescription)) {
            const QString codec = codecName(videoFourcc);
            if (!codec.isEmpty()) formatName = codec;
        }
        // The rectangle's right and bottom hold the pixel aspect as a ratio: 10 and 11 append "
        // (0.909)". The test for a positive bottom also guards the division.
        const StreamsRect aspect = frame.GetTypeRect(StreamsDataVideoImage::PixelAspect);
        if (aspect.GetRight() != 1 && aspect.GetBottom() != 1 && aspect.GetBottom() > 0)
            size += QStringLiteral(" (%1)").arg(double(aspect.GetRight()) / double(aspect.GetBottom()), 0, 'f', 3);
        if (formatName == QLatin1String(kUnknownDescription)) {
            formatName = QStringLiteral("none");
            fourcc.clear();
        }
        info[QStringLiteral("size")] = size;
        info[QStringLiteral("video_fourcc")] = fourcc;
        info[QStringLiteral("video_format_name")] = formatName;
        tracks = QStringLiteral("1V");
    }
    if (hasAudio) {
        genre = hasVideo ? QMR::kGenreAudioVideo : QMR::kGenreAudio;
        QString fourcc = fourccText(audioFourcc);
        QString formatName = fourccDescription(audioFourcc);
        // Video with two channels reads "1V, 2A", sound alone "2A".
        tracks += hasVideo ? QStringLiteral(", %1A").arg(audio.GetChannels()) : QStringLiteral("%1A").arg(audio.GetChannels());
        if (audio.GetSampleRate() == 48000) formatName += QStringLiteral(", %1").arg(QStringLiteral("48kHz"));
        if (audio.GetSampleRate() == 96000) formatName += QStringLiteral(", %1").arg(QStringLiteral("96kHz"));
        if (formatName == QLatin1String(kUnknownDescription)) {
            formatName = QStringLiteral("none");
            fourcc.clear();
        }
        info[QStringLiteral("audio_fourcc")] = fourcc;
        info[QStringLiteral("audio_format_name")] = formatName;
    }
    if (hasVideo || hasAudio) info[QStringLiteral("tracks")] = tracks;

    bool editList = false;
    // An edit list is recognised by its extension alone, and only when no video or audio was
    // found.
    if (!hasVideo && !hasAudio) {
        const QString listType = oneLine(QMR::editListType(extension));
        if (!listType.isEmpty()) {
            info[QStringLiteral("type")] = listType;
            editList = true;
            genre = QMR::kGenreEdl;
        }
        // Without video or audio the timecodes set above describe nothing, so they are blanked,
        // for a missing file as well.
        for (const char* key : {"mark_duration", "media_duration", "mark_in", "media_in", "mark_out", "media_out"})
            info[QLatin1String(key)] = QString();
    }

    // An audio file has no frame to read: it is Ok once it opened.
    const bool read = frameRead || editList || (!hasVideo && hasAudio);
    // A missing file comes before all else. A video whose frame could not be read is a "Read
    // error" even though its format texts are filled in.
    info[QStringLiteral("status")] =
        !exists ? QStringLiteral("No file") : (regular && read ? QStringLiteral("Ok") : QStringLiteral("Read error"));
    // The genre is blank for a missing file, even if its extension names an edit list.
    info[QStringLiteral("genre")] = exists && genre != QMR::kGenreUnknown ? QMR::genreName(genre) : QString();
    info[QStringLiteral("online")] = exists && !served ? QStringLiteral("Yes") : QStringLiteral("No");

    // The read can take long enough for the application to go away meanwhile, so this is asked
    // again before the thumbnail work.
    if (!QCoreApplication::instance()) return QVariantMap();
    if (cacheThumbnail && hasVideo) {
        StreamsDataVideoImage thumbnail;
        thumbnail.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
        QImage image;
        // Cached only if both scaling and conversion succeed; a failure leaves the map unchanged.
        // Since this precedes the return, the picture is in place before run() emits the report.
        if (QmrDataSingleton::instance()->scaleFrame(&frame, &thumbnail, kThumbnailWidth, kThumbnailHeight) == STREAMS_OK &&
            QmrDataSingleton::imageFromVideoImage(&thumbnail, image) != QmrDataSingleton::kUnusableImage)
            QmrDataSingleton::instance()->cacheThumbnail(path, image);
    }
    return info;
}
