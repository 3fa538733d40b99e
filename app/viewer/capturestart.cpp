/*
 * Turns the stored capture settings into the records a capture needs and hands them to the
 * viewer's bridge. The settings are first checked and made into a full clip path; then the clip,
 * device and media records are sent in an order in which later ones rely on earlier ones.
 * Capturing through a codec also changes the shared codec preferences, so the replaced ones are
 * remembered and must be put back, either when a step is refused or by a call to restoreCodecs().
 * Problems come back as translated texts, with an empty text meaning success. A batch capture
 * takes a shorter path that sends the media record alone.
 */
#include "app/viewer/capturestart.h"

#include "app/capture/capturesetup.h"
#include "app/capture/capturesettingsstore.h"
#include "app/guinames.h"
#include "app/guipaths.h"
#include "app/guirecords.h"
#include "app/services/datasingleton.h"
#include "app/uistrings.h"
#include "app/viewer/viewerstate.h"
#include "engine/enginedatamerrow.h"
#include "streams/core/streamsresult.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datadevice.h"
#include "streams/records/datamedia.h"
#include "streams/values/fourcc.h"
#include "streams/values/metadata.h"
#include "system/mediaformat.h"
#include "system/mediaformat_pixel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace {

// Inclusive: 0 to 16 channels pass, 17 is refused.
constexpr int kMaxAudioChannels = 16;
// Means that no format is chosen; the checks below let it through, and raster() treats it as
// needing no codec.
constexpr uint32_t kNoFormat = kFourccUnknown;
constexpr int64_t kAudioRate = 48000;
constexpr int64_t kFrameDigits = 8;

// The texts are the transport's: they keep its translation context.
QString text(const char* source) {
    return QCoreApplication::translate("QmrTransport", source);
}

// Used for audio FourCCs as well. A chosen video FourCC that fails this test is taken for a
// codec's and has to be found among the encoders.
bool isPixelFormat(uint32_t fourcc) { return StreamsFourcc(fourcc).IsKnown(); }

// "Unchanged" counts as success: sending a record whose values are already in force is no refusal.
bool took(int answer) { return answer == STREAMS_OK || answer == STREAMS_UNCHANGED; }

// The pack's encoders of a FourCC: does one of them sit at the codec number?
// (-1 none for the FourCC, 0 none at the number, 1 found.)
int packServes(uint32_t fourcc, int64_t codecNumber) {
    // If a FourCC has encoders at numbers 3 and 5, asking for 5 gives 1 and asking for 4 gives 0.
    // A FourCC that has only decoders gives -1.
    StreamsDataCodecFeatures codecs;
    QmrDataSingleton::queryCodecFeatures(&codecs);
    int64_t count = 0;
    codecs.QueryType64(StreamsDataCodecFeatures::EntryCount, count);
    int found = -1;
    for (int n = 0; n < count; ++n) {
        // Set afresh for every row, so a query that leaves its value alone cannot pass on the one
        // from the row before.
        int64_t target = 0, node = -1, direction = 0;
        codecs.QueryType64N(StreamsDataCodecFeatures::Target, target, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::CodecNode, node, n);
        // Rows of another FourCC or direction are skipped before "found" is raised, which keeps -1
        // apart from 0.
        if (uint32_t(target) != fourcc || direction != kCodecEncode) continue;
        if (node == codecNumber) return 1;
        found = 0;
    }
    return found;
}

}  // namespace

// The methods use the bridge without a null check, so it has to exist for as long as they are
// called.
QmrCaptureStart::QmrCaptureStart(QmrViewerState* bridge) : m_bridge(bridge) {}

QString QmrCaptureStart::cardNotAvailable() { return text("The card is not available."); }

QMR::CaptureSettings QmrCaptureStart::readSettings() {
    QMR::CaptureSettings settings;
    QmrCaptureSetup::readCaptureSettings(settings);
    return settings;
}

// Returns the first problem met, naming the key of the setting at fault, or an empty text. It
// changes nothing, so it can run before the card is involved.
QString QmrCaptureStart::settingsProblem(const QMR::CaptureSettings& settings) {
    namespace K = QMR::CaptureKey;
    const QString bad = text("The capture setting \"%1\" holds a value that cannot be captured.");
    if (settings.audioChannelCount < 0 || settings.audioChannelCount > kMaxAudioChannels) {
        return bad.arg(QLatin1String(K::AudioChannelCount));
    }
    // The audio format matters only when channels are captured: with 0 channels an unknown audio
    // FourCC passes.
    if (settings.audioChannelCount > 0 && settings.audioFormatFourcc != kNoFormat &&
        !isPixelFormat(settings.audioFormatFourcc)) {
        return bad.arg(QLatin1String(K::AudioFormatFcc));
    }
    const uint32_t video = settings.videoFormatFourcc;
    if (video != kNoFormat && !isPixelFormat(video)) {
        // The two failures blame different settings: with no encoder for the FourCC it is the
        // format, with encoders but none at the chosen number it is the codec number.
        const int served = packServes(video, settings.videoCodecNumber);
        if (served < 0) return bad.arg(QLatin1String(K::VideoFormatFcc));
        if (served == 0) return bad.arg(QLatin1String(K::VideoFormatCodecNum));
    }
    return QString();
}

// An empty result means the name was refused and the reason is in *problem. A blank name is
// replaced by the default one and leaves *problem as it was, so callers should pass in an empty
// text.
QString QmrCaptureStart::clipPathFor(const QMR::CaptureSettings& settings, QString* problem) {
    QString name = settings.fullClipName;
    // The spaces are removed from a copy, so a name such as "take 1" keeps its own. A name of
    // spaces alone becomes "untitled.mov" if the extension is "mov"; a name that was given gets no
    // extension added here.
    if (QString(name).remove(QLatin1Char(' ')).isEmpty()) {
        name = QMR::uiStrings["capture_default_file_name"] + QLatin1Char('.') + settings.fileExtension;
    } else {
        *problem = QMR::fileNameProblem(name);
        if (!problem->isEmpty()) return QString();
    }
    // A relative capture folder is taken from the working folder.
    return QFileInfo(QDir(settings.targetFolder()), name).absoluteFilePath();
}

QString QmrCaptureStart::checkedClipPath(const QMR::CaptureSettings& settings, QString* problem) {
    *problem = settingsProblem(settings);
    if (!problem->isEmpty()) return QString();
    // Kept apart from *problem because the bare reason is wrapped into a longer message below.
    QString nameProblem;
    const QString path = clipPathFor(settings, &nameProblem);
    if (path.isEmpty()) {
        *problem = text("The clip name \"%1\" cannot be used: %2").arg(settings.fullClipName, nameProblem);
    }
    return path;
}

// A sequence is asked about through the settings too, since finding nothing at the path itself
// does not settle whether its target exists.
bool QmrCaptureStart::targetTaken(const QString& path, const QMR::CaptureSettings& settings) {
    return QFileInfo::exists(path) || (settings.isSequence() && settings.targetExists());
}

// Starts from the size of the card's current video format; only a codec can change it.
QmrCaptureStart::Raster QmrCaptureStart::raster(const QMR::CaptureSettings& settings) const {
    StreamsDataDevice device;
    m_bridge->Query(&device);
    int64_t formatNumber = 0;
    device.QueryType64(StreamsDataDevice::VideoFormat, formatNumber);
    const QOVVideoFormat format{int(formatNumber)};
    Raster raster;
    raster.width = format.GetWidth();
    raster.height = format.GetHeight();
    const uint32_t video = settings.videoFormatFourcc;
    if (video == kNoFormat || isPixelFormat(video)) return raster;
    raster.codec = true;
    StreamsRect aspect;
    int64_t x = 0, y = 0, xprime = 0, yprime = 0;
    QMR::parseCaptureGeometry(settings, aspect, x, y, xprime, yprime);
    int kind = 0, type = 0;
    // The squeeze is taken over only when the pair of widths is a known one; otherwise the raster
    // keeps its initial value.
    if (QOVPixelFormat::QuerySqueezeType(int(xprime), int(x), &kind, &type)) raster.squeeze = type;
    // Zero means the geometry does not set that side. With a card at 1920x1080, x = 1440 and y = 0
    // give 1440x1080.
    if (x) raster.width = x;
    if (y) raster.height = y;
    return raster;
}

void QmrCaptureStart::preferCodec(uint32_t fourcc, int64_t codec) {
    StreamsDataPack replaced = QMR::preferCaptureCodec(fourcc, codec);
    // Only the first replaced list is kept. A second call replaces a list that the first call put
    // in place, and restoring that one would not bring back the original preferences.
    if (!m_replacedPackList) m_replacedPackList = replaced;
}

void QmrCaptureStart::restoreCodecs() {
    if (!m_replacedPackList) return;
    QmrDataSingleton::setCodecSettings(&*m_replacedPackList);
    // Forgetting the list makes a second restore do nothing and lets the next preferCodec()
    // remember afresh.
    m_replacedPackList.reset();
}

void QmrCaptureStart::abandon() {
    m_bridge->setClipPath(QString());
    restoreCodecs();
}

// Fills the record but does not send it; fields not set here keep what the caller's query put
// there. Width and height must be the final ones, because the field order is worked out from them.
void QmrCaptureStart::describeMedia(StreamsDataMedia& media, const QMR::CaptureSettings& settings,
                                    const QOVVideoFormat& format, int64_t width, int64_t height) {
    const StreamsFourcc audio(settings.audioFormatFourcc);
    // Sample size, byte order and number type are all read from the audio FourCC; the channel
    // count comes from the settings and the rate is fixed.
    const QOVAudioBase audioBase(kAudioRate, audio.GetRowBytes(1), settings.audioChannelCount,
                                 audio.IsBigEndian() ? 1 : 0, audio.IsFloat() ? 1 : 0, 1);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, audioBase);
    media.SetType64(StreamsDataMedia::AudioFormat, settings.audioFormatFourcc);
    media.SetType64(StreamsDataMedia::VideoFormat, settings.videoFormatFourcc);
    media.SetType64(StreamsDataMedia::Width, width);
    media.SetType64(StreamsDataMedia::Height, height);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, format.GetTimeBase());
    int scan = 0;
    GetRasterScanMode(settings.videoFormatFourcc, int(width), int(height), &scan);
    media.SetType64(StreamsDataMedia::FieldOrder, scan);
}

// Returns an empty text once everything is accepted; the codec preference then stays replaced
// until restoreCodecs() is called. A refused step undoes the clip path and the preference through
// abandon().
QString QmrCaptureStart::sendCaptureRecords(const QMR::CaptureSettings& settings, const QString& path) {
    const bool card = m_bridge->deviceIndex() >= 0;
    // Without a card the error number would tell the user nothing, so the message about the card
    // takes its place.
    const auto refused = [&](const char* withError, int answer) {
        abandon();
        return card ? text(withError).arg(answer) : cardNotAvailable();
    };
    // The record as it stood before the clip was chosen: the clip's own
    // fields do not come back into it.
    StreamsDataMedia media;
    m_bridge->Query(&media);

    int answer = m_bridge->setClipPath(path);
    if (took(answer)) {
        EngineDataMerrow selection;
        m_bridge->Query(&selection);
        // The path is read back from the bridge, so the selection names the clip the bridge
        // actually holds.
        selection.SetTypePath(EngineDataMerrow::ClipPath, QMR::toStreamsPath(m_bridge->currentClipPath()));
        answer = m_bridge->Set(&selection);
    }
    if (!took(answer)) return refused("The capture could not be prepared (error %1).", answer);

    const Raster shape = raster(settings);
    StreamsDataDevice device;
    m_bridge->Query(&device);
    int64_t formatNumber = 0;
    device.QueryType64(StreamsDataDevice::VideoFormat, formatNumber);
    const QOVVideoFormat format{int(formatNumber)};
    if (shape.codec) {
        // The device first: a new squeeze makes the bridge choose the engine
        // and make the clip again, which would lose the clip settings.
        preferCodec(settings.videoFormatFourcc, settings.videoCodecNumber);
        device.SetType64(StreamsDataDevice::Squeeze, shape.squeeze);
        answer = m_bridge->Set(&device);
        if (!took(answer)) return refused("The card refused the capture format (error %1).", answer);
        StreamsRect aspect;
        // Parsed again for the pixel aspect, which raster() does not hand back.
        int64_t x = 0, y = 0, xprime = 0, yprime = 0;
        QMR::parseCaptureGeometry(settings, aspect, x, y, xprime, yprime);
        media.SetTypeRect(StreamsDataMedia::PixelAspect, aspect);
    }

    // Queried only now, after the device may have caused the clip to be made again, so the
    // settings go to the clip that will be used.
    StreamsDataClip clip;
    m_bridge->Query(&clip);
    clip.SetType64(StreamsDataClip::FrameDigits, kFrameDigits);
    clip.SetType64(StreamsDataClip::WriteCaptions, settings.captureAnc ? 1 : 0);
    answer = m_bridge->Set(&clip);

    StreamsMetadata metadata;
    metadata.SetText(settings.reelName.toUtf8().constData(), StreamsMetadata::kReel);
    metadata.SetText(settings.takeName.toUtf8().constData(), StreamsMetadata::kTake);
    metadata.SetText(settings.sceneName.toUtf8().constData(), StreamsMetadata::kScene);
    media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
    describeMedia(media, settings, format, shape.width, shape.height);
    // The media record goes out only if the clip was accepted, and one test then covers both
    // answers.
    if (took(answer)) answer = m_bridge->Set(&media);
    if (!took(answer)) return refused("The capture could not be prepared (error %1).", answer);
    return QString();
}

// Format, aspect and size come from the caller, not from the card, and neither the clip path nor
// the device is touched.
void QmrCaptureStart::sendBatchMedia(const QMR::CaptureSettings& settings, const QOVVideoFormat& format,
                                     const StreamsRect& aspect, int64_t width, int64_t height) {
    if (!isPixelFormat(settings.videoFormatFourcc)) {
        preferCodec(settings.videoFormatFourcc, settings.videoCodecNumber);
    }
    StreamsDataMedia media;
    m_bridge->Query(&media);
    describeMedia(media, settings, format, width, height);
    // The queried record describes the media the bridge holds now, so its row size, length and
    // timecode are cleared before it is sent for the batch.
    media.SetType64(StreamsDataMedia::RowBytes, 0);
    media.SetType64(StreamsDataMedia::Frames, 0);
    media.SetTypeRect(StreamsDataMedia::PixelAspect, aspect);
    media.SetType64(StreamsDataMedia::Timecode, 0);
    m_bridge->Set(&media);
}
