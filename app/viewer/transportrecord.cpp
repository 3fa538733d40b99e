// Recording from the card into the capture folder, logging a clip for the
// bin and the description of a new clip. The capture settings are read
// afresh from the store (a file users edit) at every record, checked before
// anything is sent, and a start is only reported once the bridge took it.
#include "app/viewer/transport.h"

#include "app/capture/capturesettingsstore.h"
#include "app/capture/capturesetup.h"
#include "app/guinames.h"
#include "app/guipaths.h"
#include "app/guirecords.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/viewerstate.h"
#include "engine/enginedatamerrow.h"
#include "streams/core/streamsresult.h"
#include "streams/records/dataclip.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataframework.h"
#include "streams/records/datamedia.h"
#include "streams/values/fourcc.h"
#include "streams/values/metadata.h"
#include "system/mediaformat.h"
#include "system/mediaformat_pixel.h"
#include "system/timecode.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

constexpr int kMaxAudioChannels = 16;
constexpr uint32_t kNoFormat = kFourccUnknown;
constexpr const char* kAlreadyCapturing = "Already capturing";

QString fourccText(uint32_t fourcc) {
    QString text;
    for (int shift = 24; shift >= 0; shift -= 8) text += QChar(char((fourcc >> shift) & 0xff));
    return text;
}

QString fourccDescription(uint32_t fourcc) {
    char text[256] = {};
    StreamsFourcc(fourcc).GetDescription(text, sizeof text);
    return QString::fromUtf8(text);
}

bool hasVideo(const QMR::CaptureSettings& settings) { return settings.videoFormatFourcc != kNoFormat; }

bool hasAudio(const QMR::CaptureSettings& settings) {
    return settings.audioChannelCount > 0 && settings.audioFormatFourcc != kNoFormat;
}

bool isPixelFormat(uint32_t fourcc) { return StreamsFourcc(fourcc).IsKnown(); }

// The pack's encoders of a FourCC: does one of them sit at the codec number?
// (-1 none for the FourCC, 0 none at the number, 1 found.)
int packServes(uint32_t fourcc, int64_t codecNumber) {
    StreamsDataCodecFeatures codecs;
    QmrDataSingleton::queryCodecFeatures(&codecs);
    int64_t count = 0;
    codecs.QueryType64(StreamsDataCodecFeatures::EntryCount, count);
    int found = -1;
    for (int n = 0; n < count; ++n) {
        int64_t target = 0, node = -1, direction = 0;
        codecs.QueryType64N(StreamsDataCodecFeatures::Target, target, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::CodecNode, node, n);
        if (uint32_t(target) != fourcc || direction != kCodecEncode) continue;
        if (node == codecNumber) return 1;
        found = 0;
    }
    return found;
}

// The name a pack's decoder gives a compressed FourCC, empty when none.
QString packDecoderName(uint32_t fourcc) {
    StreamsDataCodecFeatures codecs;
    QmrDataSingleton::queryCodecFeatures(&codecs);
    int64_t count = 0;
    codecs.QueryType64(StreamsDataCodecFeatures::EntryCount, count);
    for (int n = 0; n < count; ++n) {
        int64_t source = 0, direction = 0;
        codecs.QueryType64N(StreamsDataCodecFeatures::Source, source, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
        if (direction != kCodecDecode || uint32_t(source) != fourcc) continue;
        StreamsPath name;
        codecs.QueryTypePathN(StreamsDataCodecFeatures::Name, name, n);
        return QMR::fromStreamsPath(name);
    }
    return QString();
}

}  // namespace

void QmrTransport::showBox(int icon, const QString& title, const QString& text) {
    QmrPrompt::ask(this, QMessageBox::Icon(icon), title, text, QMessageBox::Ok);
}

QString QmrTransport::cardNotAvailable() { return tr("The card is not available."); }

void QmrTransport::crashRecord() {
    EngineDataMerrow selection;
    m_bridge->Query(&selection);
    selection.SetType64(EngineDataMerrow::DeckDriven, 0);
    m_bridge->Set(&selection);
    record(1);
}

void QmrTransport::controlRecord() {
    if (mode() == QmrViewerState::kModeOutput && deckControlOn()) {
        if (m_bridge->hasClip()) {
            outputToTape();
        } else {
            QmrPrompt::ask(QApplication::activeWindow(), QMessageBox::Information, QMR::uiStrings["app_name"],
                           tr("To perform an Edit-To-Tape you must double-click a clip in the Bin to select it for "
                              "output."),
                           QMessageBox::Ok);
        }
        return;
    }
    EngineDataMerrow selection;
    m_bridge->Query(&selection);
    selection.SetType64(EngineDataMerrow::DeckDriven, 1);
    m_bridge->Set(&selection);
    record(0);
}

void QmrTransport::frameGrab() { qDebug() << "frameGrab - stub"; }

// The settings with a capture folder, asking the user for one when the
// store has none; false (after the box) when there is still none.
bool QmrTransport::readSettingsWithFolder(QMR::CaptureSettings& settings) {
    QmrCaptureSetup::readCaptureSettings(settings);
    settings.prepareTargetFolder();
    if (settings.capturePath.isEmpty()) {
        QmrPreferenceStore::instance()->askForCapturePath();
        QmrCaptureSetup::readCaptureSettings(settings);
        settings.prepareTargetFolder();
    }
    if (settings.capturePath.isEmpty()) {
        showBox(QMessageBox::Critical, tr("Capture error"), QMR::uiStrings["error_capture_path_not_set"]);
        return false;
    }
    return true;
}

bool QmrTransport::targetFolderExists(const QMR::CaptureSettings& settings) {
    if (QFileInfo(settings.targetFolder()).isDir()) return true;
    showBox(QMessageBox::Critical, tr("Capture error"), QMR::uiStrings["error_capture_path_not_on_drive"]);
    return false;
}

// What the store holds that the capture page never writes, naming the key;
// empty when the settings can be captured.
QString QmrTransport::settingsProblem(const QMR::CaptureSettings& settings) const {
    namespace K = QMR::CaptureKey;
    const QString bad = tr("The capture setting \"%1\" holds a value that cannot be captured.");
    if (settings.audioChannelCount < 0 || settings.audioChannelCount > kMaxAudioChannels) {
        return bad.arg(QLatin1String(K::AudioChannelCount));
    }
    if (settings.audioChannelCount > 0 && settings.audioFormatFourcc != kNoFormat &&
        !isPixelFormat(settings.audioFormatFourcc)) {
        return bad.arg(QLatin1String(K::AudioFormatFcc));
    }
    const uint32_t video = settings.videoFormatFourcc;
    if (video != kNoFormat && !isPixelFormat(video)) {
        const int served = packServes(video, settings.videoCodecNumber);
        if (served < 0) return bad.arg(QLatin1String(K::VideoFormatFcc));
        if (served == 0) return bad.arg(QLatin1String(K::VideoFormatCodecNum));
    }
    return QString();
}

// The clip's path for settings that can be captured; empty (after the
// box saying why) when a setting or the clip name cannot be.
QString QmrTransport::checkedClipPath(const QMR::CaptureSettings& settings) {
    const QString problem = settingsProblem(settings);
    if (!problem.isEmpty()) {
        showBox(QMessageBox::Critical, tr("Capture error"), problem);
        return QString();
    }
    QString nameProblem;
    const QString path = clipPathFor(settings, &nameProblem);
    if (path.isEmpty()) {
        showBox(QMessageBox::Critical, tr("Capture error"),
                tr("The clip name \"%1\" cannot be used: %2").arg(settings.fullClipName, nameProblem));
    }
    return path;
}

// The clip's path in the target folder: a blank name writes the default
// name; any other name is a file name as given, or refused with why.
QString QmrTransport::clipPathFor(const QMR::CaptureSettings& settings, QString* problem) const {
    QString name = settings.fullClipName;
    if (QString(name).remove(QLatin1Char(' ')).isEmpty()) {
        name = QMR::uiStrings["capture_default_file_name"] + QLatin1Char('.') + settings.fileExtension;
    } else {
        *problem = QMR::fileNameProblem(name);
        if (!problem->isEmpty()) return QString();
    }
    // A relative capture folder is taken from the working folder.
    return QFileInfo(QDir(settings.targetFolder()), name).absoluteFilePath();
}

namespace {

// Something the capture would overwrite: the clip's own file (a blank name
// is written as the default name, so the store's name says nothing), or for
// a sequence anything in its folder.
bool targetTaken(const QString& path, const QMR::CaptureSettings& settings) {
    return QFileInfo::exists(path) || (settings.isSequence() && settings.targetExists());
}

}  // namespace

bool QmrTransport::confirmOverwrite(const QString& path, const QMR::CaptureSettings& settings) {
    if (!targetTaken(path, settings)) return true;
    QmrPrompt::Question question;
    question.icon = QMessageBox::Warning;
    question.title = tr("File Already Exists");
    question.text = tr("A following file already exists.\n\n%1\n").arg(path) + QLatin1Char('\n') +
                    tr("Do you wish to overwrite this file?");
    question.buttons = QMessageBox::Save | QMessageBox::Cancel;
    question.defaultButton = QMessageBox::Cancel;
    question.buttonTexts[QMessageBox::Save] = tr("Overwrite");
    question.buttonTexts[QMessageBox::Cancel] = tr("Cancel");
    if (QmrPrompt::ask(this, question) != QMessageBox::Save) return false;
    if (settings.isSequence()) {
        // A shorter take must not read back with the older take's tail.
        const QFileInfo info(path);
        const QString extension = info.suffix();
        const QString prefix = info.fileName().left(info.fileName().size() - extension.size() - 1);
        for (const QString& frame : QMR::sequenceFrameFiles(info.path(), prefix, 8, extension)) QFile::remove(frame);
    }
    return true;
}

QmrTransport::Raster QmrTransport::captureRaster(const QMR::CaptureSettings& settings) const {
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
    if (QOVPixelFormat::QuerySqueezeType(int(xprime), int(x), &kind, &type)) raster.squeeze = type;
    if (x) raster.width = x;
    if (y) raster.height = y;
    return raster;
}

// The start was refused: no flag set, no clip left selected, the box.
void QmrTransport::failStart(const QString& reason) {
    m_bridge->setClipPath(QString());
    if (m_replacedPackList) {
        QmrDataSingleton::setCodecSettings(&*m_replacedPackList);
        m_replacedPackList.reset();
    }
    showBox(QMessageBox::Critical, tr("Capture error"), reason);
}

namespace {

bool took(int answer) { return answer == STREAMS_OK || answer == STREAMS_UNCHANGED; }

}  // namespace

// Sends the capture's media, clip and device settings for the clip at path;
// false after the box when the bridge refused one.
bool QmrTransport::captureMedia(const QMR::CaptureSettings& settings, const QString& path) {
    const QString noCard = cardNotAvailable();
    const bool card = m_bridge->deviceIndex() >= 0;

    StreamsDataMedia media;
    m_bridge->Query(&media);
    const StreamsFourcc audio(settings.audioFormatFourcc);
    const QOVAudioBase audioBase(48000, audio.GetRowBytes(1), settings.audioChannelCount, audio.IsBigEndian() ? 1 : 0,
                                 audio.IsFloat() ? 1 : 0, 1);
    media.SetTypeAudioBase(StreamsDataMedia::Audio, audioBase);
    media.SetType64(StreamsDataMedia::AudioFormat, settings.audioFormatFourcc);
    media.SetType64(StreamsDataMedia::VideoFormat, settings.videoFormatFourcc);

    int answer = m_bridge->setClipPath(path);
    if (took(answer)) {
        EngineDataMerrow selection;
        m_bridge->Query(&selection);
        selection.SetTypePath(EngineDataMerrow::ClipPath, QMR::toStreamsPath(m_bridge->currentClipPath()));
        answer = m_bridge->Set(&selection);
    }
    if (!took(answer)) {
        failStart(card ? tr("The capture could not be prepared (error %1).").arg(answer) : noCard);
        return false;
    }

    const Raster raster = captureRaster(settings);
    StreamsDataDevice device;
    m_bridge->Query(&device);
    int64_t formatNumber = 0;
    device.QueryType64(StreamsDataDevice::VideoFormat, formatNumber);
    const QOVVideoFormat format{int(formatNumber)};
    if (raster.codec) {
        // The device first: a new squeeze makes the bridge choose the engine
        // and make the clip again, which would lose the clip settings.
        m_replacedPackList = QMR::preferCaptureCodec(settings.videoFormatFourcc, settings.videoCodecNumber);
        device.SetType64(StreamsDataDevice::Squeeze, raster.squeeze);
        answer = m_bridge->Set(&device);
        if (!took(answer)) {
            failStart(card ? tr("The card refused the capture format (error %1).").arg(answer) : noCard);
            return false;
        }
        StreamsRect aspect;
        int64_t x = 0, y = 0, xprime = 0, yprime = 0;
        QMR::parseCaptureGeometry(settings, aspect, x, y, xprime, yprime);
        media.SetTypeRect(StreamsDataMedia::PixelAspect, aspect);
    }

    StreamsDataClip clip;
    m_bridge->Query(&clip);
    clip.SetType64(StreamsDataClip::FrameDigits, 8);
    clip.SetType64(StreamsDataClip::WriteCaptions, settings.captureAnc ? 1 : 0);
    answer = m_bridge->Set(&clip);

    StreamsMetadata metadata;
    metadata.SetText(settings.reelName.toUtf8().constData(), 4);
    metadata.SetText(settings.takeName.toUtf8().constData(), 5);
    metadata.SetText(settings.sceneName.toUtf8().constData(), 6);
    media.SetTypeMetadata(StreamsDataMedia::Metadata, metadata);
    media.SetType64(StreamsDataMedia::Width, raster.width);
    media.SetType64(StreamsDataMedia::Height, raster.height);
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, format.GetTimeBase());
    int scan = 0;
    GetRasterScanMode(settings.videoFormatFourcc, int(raster.width), int(raster.height), &scan);
    media.SetType64(StreamsDataMedia::FieldOrder, scan);
    if (took(answer)) answer = m_bridge->Set(&media);
    if (!took(answer)) {
        failStart(card ? tr("The capture could not be prepared (error %1).").arg(answer) : noCard);
        return false;
    }
    return true;
}

void QmrTransport::record(int type) {
    if (mode() != QmrViewerState::kModeCapture) return;
    if (QmrDataSingleton::isCapturing()) {
        emit requestStop(QLatin1String(kAlreadyCapturing));
        return;
    }
    StreamsDataFramework framework;
    m_bridge->Query(&framework);
    framework.SetType64(StreamsDataFramework::Loop, 0);
    m_bridge->Set(&framework);

    QMR::CaptureSettings settings;
    if (!readSettingsWithFolder(settings)) return;
    const QString path = checkedClipPath(settings);
    if (path.isEmpty()) return;
    if (!targetFolderExists(settings)) return;
    if (!confirmOverwrite(path, settings)) return;
    if (m_replacedPackList) {
        QmrDataSingleton::setCodecSettings(&*m_replacedPackList);
        m_replacedPackList.reset();
    }
    if (!captureMedia(settings, path)) return;
    m_lastRecordPath = path;
    if (type == 1) {
        recordCaptureMode(settings);
    } else {
        recordCaptureFromDeckMode(settings);
    }
}

void QmrTransport::recordCaptureMode(QMR::CaptureSettings& settings) {
    Q_UNUSED(settings);
    m_bridge->reapplyMode();
    int64_t start = -1;
    if (QMR::timecodeSourceForMode(mode(), m_bridge->deckOnline()) == 1 && deckPosition() != -1) {
        start = deckPosition();
    }
    StreamsDataControl command(StreamsDataControl::Command, kCommandRecord);
    command.SetType64(StreamsDataControl::PreviewRate, QmrPreferenceStore::previewRate());
    command.SetType64(StreamsDataControl::Argument, start);
    const int answer = m_bridge->Write(&command);
    if (answer != STREAMS_OK) {
        const QString path = m_bridge->currentClipPath();
        if (m_bridge->deviceIndex() < 0 || !m_bridge->canCapture()) {
            failStart(cardNotAvailable());
        } else if (!QFileInfo(path).isFile()) {
            failStart(tr("The file could not be created:\n%1").arg(path));
        } else {
            failStart(tr("The capture did not start (error %1).").arg(answer));
        }
        return;
    }
    QmrDataSingleton::setCapturing(true);
    emit captureStarted();
}

void QmrTransport::logClip() {
    QMR::CaptureSettings settings;
    if (!readSettingsWithFolder(settings)) return;
    if (!targetFolderExists(settings)) return;
    const QString path = checkedClipPath(settings);
    if (path.isEmpty()) return;
    if (targetTaken(path, settings)) {
        const auto answer = QmrPrompt::ask(
            this, QMessageBox::Question, tr("file already exists"),
            tr("A file with selected name already exists.\n\nClick the \"Ok\" button to over-write existing "
               "workspace."),
            QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel);
        if (answer != QMessageBox::Ok) return;
    }
    if (!hasVideo(settings) && !hasAudio(settings)) {
        QmrPrompt::ask(QApplication::activeWindow(), QMessageBox::Information, QMR::uiStrings["app_name"],
                       tr("Logged clips must contain either video, audio, or both.\n\nTry changing your capture "
                          "settings."),
                       QMessageBox::Ok);
        return;
    }
    QVariantMap clip;
    clipDescription(clip, path);
    emit newLoggedClip(clip);
}

void QmrTransport::clipDescription(QVariantMap& map, const QString& writtenPath) {
    QMR::CaptureSettings settings;
    QmrCaptureSetup::readCaptureSettings(settings);
    const bool video = hasVideo(settings);
    const bool audio = hasAudio(settings);
    const QString path = writtenPath.isEmpty() ? settings.targetPath() : writtenPath;
    const QString none;

    map[QStringLiteral("id")] = QUuid::createUuid().toString(QUuid::WithBraces);
    map[QStringLiteral("type")] = settings.fileType;
    map[QStringLiteral("tape")] = settings.reelName;
    map[QStringLiteral("meta_author")] = none;
    map[QStringLiteral("meta_copyright")] = none;
    map[QStringLiteral("modified_time")] = none;
    map[QStringLiteral("name")] = writtenPath.isEmpty() ? settings.targetFileName() : QFileInfo(path).fileName();
    map[QStringLiteral("file_path")] = path;

    QString videoName;
    if (video) {
        videoName = fourccDescription(settings.videoFormatFourcc);
        if (videoName == QLatin1String("????")) videoName = packDecoderName(settings.videoFormatFourcc);
    }
    map[QStringLiteral("video_fourcc")] = video ? QStringLiteral("'%1'").arg(fourccText(settings.videoFormatFourcc)) : none;
    map[QStringLiteral("sequence")] = video ? (settings.isSequence() ? QStringLiteral("Yes") : QStringLiteral("No")) : none;
    map[QStringLiteral("video_format_name")] = videoName;
    QString tracks = video ? QStringLiteral("1V") : QString();
    if (audio) {
        if (video) tracks += QStringLiteral(", ");
        tracks += QStringLiteral("%1A").arg(settings.audioChannelCount);
        map[QStringLiteral("audio_fourcc")] = QStringLiteral("'%1'").arg(fourccText(settings.audioFormatFourcc));
        map[QStringLiteral("audio_format_name")] = fourccDescription(settings.audioFormatFourcc) + QStringLiteral(", 48kHz");
    }
    map[QStringLiteral("tracks")] = tracks;
    if (!video && !audio) return;

    const QmrViewerState::ModeRecord record = m_bridge->modeRecord(QmrViewerState::kModeCapture);
    const QOVTimeBase& rate = record.timeBase;
    const double fps = double(rate.GetFrameTimeScale()) / double(rate.GetFrameDuration());
    const auto timecode = [&](int64_t frames) {
        char text[32] = {};
        QOVTimeCode2(uint32_t(std::max<int64_t>(frames, 0))).QueryString(text, sizeof text, rate, record.dropFrame);
        return QString::fromLatin1(text);
    };
    map[QStringLiteral("rate")] = QString::number(fps, 'f', 2);
    map[QStringLiteral("drop_frame")] = record.dropFrame ? QStringLiteral("Yes") : QStringLiteral("No");
    map[QStringLiteral("mark_in")] = none;
    map[QStringLiteral("mark_out")] = none;
    map[QStringLiteral("media_in")] = timecode(record.markIn);
    map[QStringLiteral("media_out")] = timecode(record.markOut);
    const QString duration = timecode(record.markOut - record.markIn + 1);
    map[QStringLiteral("mark_duration")] = duration;
    map[QStringLiteral("media_duration")] = duration;
    map[QStringLiteral("online")] = QStringLiteral("No");
    const int genre = video && audio ? QMR::kGenreAudioVideo : video ? QMR::kGenreVideo : QMR::kGenreAudio;
    map[QStringLiteral("genre")] = QMR::genreName(genre);
    if (video) {
        StreamsDataDevice device;
        m_bridge->Query(&device);
        int64_t formatNumber = 0;
        device.QueryType64(StreamsDataDevice::VideoFormat, formatNumber);
        const Raster raster = captureRaster(settings);
        map[QStringLiteral("size")] = QStringLiteral("%1x%2%3")
                                          .arg(raster.width)
                                          .arg(raster.height)
                                          .arg(QMR::scanLetter(QOVVideoFormat(int(formatNumber)).GetScanMode()));
    }
}
