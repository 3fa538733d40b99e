// Recording from the card into the capture folder, logging a clip for the
// bin and the description of a new clip. The capture settings are read
// afresh from the store (a file users edit) at every record, checked before
// anything is sent, and a start is only reported once the bridge took it.
#include "app/viewer/transport.h"

#include "app/capture/capturesetup.h"
#include "app/guinames.h"
#include "app/guipaths.h"
#include "app/preferencestore.h"
#include "app/services/datasingleton.h"
#include "app/services/prompt.h"
#include "app/uistrings.h"
#include "app/viewer/capturestart.h"
#include "app/viewer/viewerstate.h"
#include "engine/enginedatamerrow.h"
#include "streams/core/streamsresult.h"
#include "streams/records/datacodecfeatures.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/dataframework.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"
#include "system/timecode.h"

#include <QApplication>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

namespace {

// The format value that stands for "no video" or "no audio" in the capture settings.
constexpr uint32_t kNoFormat = kFourccUnknown;
constexpr const char* kAlreadyCapturing = "Already capturing";

QString fourccText(uint32_t fourcc) {
    QString text;
    // The highest byte becomes the first character: 0x32767579 gives "2vuy".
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
    // Both conditions are needed: a channel count without a format, or a format with zero
    // channels, counts as no audio.
    return settings.audioChannelCount > 0 && settings.audioFormatFourcc != kNoFormat;
}

// The name a pack's decoder gives a compressed FourCC, empty when none.
QString packDecoderName(uint32_t fourcc) {
    StreamsDataCodecFeatures codecs;
    QmrDataSingleton::queryCodecFeatures(&codecs);
    // Starts at zero so that the loop is skipped when the query leaves it unset.
    int64_t count = 0;
    codecs.QueryType64(StreamsDataCodecFeatures::EntryCount, count);
    for (int n = 0; n < count; ++n) {
        int64_t source = 0, direction = 0;
        codecs.QueryType64N(StreamsDataCodecFeatures::Source, source, n);
        codecs.QueryType64N(StreamsDataCodecFeatures::Direction, direction, n);
        // Encoders and decoders share one list, so the direction is checked as well as the FourCC;
        // the first decoder that matches wins.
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

QString QmrTransport::cardNotAvailable() { return QmrCaptureStart::cardNotAvailable(); }

// Records at once, without the deck's marks: type 1 sends record() on to recordCaptureMode. The
// selection is marked as not deck-driven first, since record() does not touch that field itself.
void QmrTransport::crashRecord() {
    EngineDataMerrow selection;
    m_bridge->Query(&selection);
    selection.SetType64(EngineDataMerrow::DeckDriven, 0);
    m_bridge->Set(&selection);
    record(1);
}

// With deck control on, the output mode leads to an edit to tape, which needs a clip. Otherwise
// the selection is marked deck-driven and type 0 leads to a capture between the deck's marks;
// record() returns at once unless the mode is Capture.
void QmrTransport::controlRecord() {
    if (mode() == QmrViewerMode::Output && deckControlOn()) {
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
    settings = QmrCaptureStart::readSettings();
    settings.prepareTargetFolder();
    if (settings.capturePath.isEmpty()) {
        QmrPreferenceStore::instance()->askForCapturePath();
        // The answer goes into the store and not into this copy, so the settings are read again
        // and their target folder is prepared anew. A user who cancels leaves the path empty and
        // ends at the box below.
        settings = QmrCaptureStart::readSettings();
        settings.prepareTargetFolder();
    }
    if (settings.capturePath.isEmpty()) {
        showBox(QMessageBox::Critical, tr("Capture error"), QMR::uiStrings["error_capture_path_not_set"]);
        return false;
    }
    return true;
}

bool QmrTransport::targetFolderExists(const QMR::CaptureSettings& settings) {
    // A plain file of that name, or a folder on a drive that is not mounted, fails here as well.
    if (QFileInfo(settings.targetFolder()).isDir()) return true;
    showBox(QMessageBox::Critical, tr("Capture error"), QMR::uiStrings["error_capture_path_not_on_drive"]);
    return false;
}

// The clip's path for settings that can be captured; empty (after the
// box saying why) when a setting or the clip name cannot be.
QString QmrTransport::checkedClipPath(const QMR::CaptureSettings& settings) {
    QString problem;
    const QString path = QmrCaptureStart::checkedClipPath(settings, &problem);
    if (path.isEmpty()) showBox(QMessageBox::Critical, tr("Capture error"), problem);
    return path;
}

// True means the capture may go ahead, either because nothing is in the way or because the user
// agreed to overwrite.
bool QmrTransport::confirmOverwrite(const QString& path, const QMR::CaptureSettings& settings) {
    if (!QmrCaptureStart::targetTaken(path, settings)) return true;
    QmrPrompt::Question question;
    question.icon = QMessageBox::Warning;
    question.title = tr("File Already Exists");
    question.text = tr("A following file already exists.\n\n%1\n").arg(path) + QLatin1Char('\n') +
                    tr("Do you wish to overwrite this file?");
    question.buttons = QMessageBox::Save | QMessageBox::Cancel;
    // Cancel is the default, so pressing Enter by reflex does not give up the existing take.
    question.defaultButton = QMessageBox::Cancel;
    question.buttonTexts[QMessageBox::Save] = tr("Overwrite");
    question.buttonTexts[QMessageBox::Cancel] = tr("Cancel");
    // Only the Overwrite button, which is the Save button under another label, counts as consent;
    // closing the box does not.
    if (QmrPrompt::ask(this, question) != QMessageBox::Save) return false;
    if (settings.isSequence()) {
        // A shorter take must not read back with the older take's tail.
        const QFileInfo info(path);
        const QString extension = info.suffix();
        // The dot goes along with the extension: for "shot.dpx" 8 - 3 - 1 = 4 characters are kept,
        // which leaves "shot".
        const QString prefix = info.fileName().left(info.fileName().size() - extension.size() - 1);
        for (const QString& frame : QMR::sequenceFrameFiles(info.path(), prefix, 8, extension)) QFile::remove(frame);
    }
    return true;
}

// The start was refused: no clip left selected, the codec list back, the
// box.
void QmrTransport::failStart(const QString& reason) {
    m_captureStart->abandon();
    showBox(QMessageBox::Critical, tr("Capture error"), reason);
}

// The common way into both kinds of capture. The checks run from settings to path to folder, and
// the overwrite question comes last, because agreeing to it can delete the frames of an older
// sequence. Each step that refuses has shown its own box, so the method just returns.
void QmrTransport::record(int type) {
    if (mode() != QmrViewerMode::Capture) return;
    if (QmrDataSingleton::isCapturing()) {
        // A second press on record during a capture asks for a stop instead of starting another.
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
    // The codec list goes back to its normal state before the new records are sent, so that an
    // earlier capture's choice does not carry over.
    m_captureStart->restoreCodecs();
    const QString refused = m_captureStart->sendCaptureRecords(settings, path);
    if (!refused.isEmpty()) {
        showBox(QMessageBox::Critical, tr("Capture error"), refused);
        return;
    }
    // Remembered only after the records were accepted, so a refused record leaves the previous
    // path in place.
    m_lastRecordPath = path;
    if (type == 1) {
        recordCaptureMode(settings);
    } else {
        recordCaptureFromDeckMode(settings);
    }
}

void QmrTransport::recordCaptureMode(QMR::CaptureSettings& settings) {
    // record() has already sent what the settings hold; the parameter keeps the signature in line
    // with recordCaptureFromDeckMode.
    Q_UNUSED(settings);
    m_bridge->reapplyMode();
    // -1 means that no deck position is passed. It is replaced only when the timecode source is 1
    // and the deck has reported a position.
    int64_t start = -1;
    if (QMR::timecodeSourceForMode(mode(), m_bridge->deckOnline()) == 1 && deckPosition() != -1) {
        start = deckPosition();
    }
    StreamsDataControl command(StreamsDataControl::Command, kCommandRecord);
    command.SetType64(StreamsDataControl::PreviewRate, QmrPreferenceStore::previewRate());
    command.SetType64(StreamsDataControl::Argument, start);
    const int answer = m_bridge->Write(&command);
    if (answer != STREAMS_OK) {
        // Read before failStart, whose abandon() leaves no clip selected and would take the path
        // with it.
        const QString path = m_bridge->currentClipPath();
        // The causes are tried from the most basic up: without a usable card there would be no
        // file either, so blaming the file first would mislead. The bare error number is left for
        // when card and file are both there.
        if (m_bridge->deviceIndex() < 0 || !m_bridge->canCapture()) {
            failStart(cardNotAvailable());
        } else if (!QFileInfo(path).isFile()) {
            failStart(tr("The file could not be created:\n%1").arg(path));
        } else {
            failStart(tr("The capture did not start (error %1).").arg(answer));
        }
        return;
    }
    // Set before the signal, so that listeners asking isCapturing() get the new state.
    QmrDataSingleton::setCapturing(true);
    emit captureStarted();
}

// Goes through the same folder and path checks as a recording but captures nothing: the result is
// a description sent out with newLoggedClip. Agreeing to the overwrite question deletes no file
// here.
void QmrTransport::logClip() {
    QMR::CaptureSettings settings;
    if (!readSettingsWithFolder(settings)) return;
    if (!targetFolderExists(settings)) return;
    const QString path = checkedClipPath(settings);
    if (path.isEmpty()) return;
    if (QmrCaptureStart::targetTaken(path, settings)) {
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
    // clipDescription reads the settings afresh, so the checked path is handed over to keep the
    // description on the name the user was asked about.
    clipDescription(clip, path);
    emit newLoggedClip(clip);
}

// Fills the map for a clip at writtenPath, or at the settings' own target when that is empty. The
// general keys are set in any case; the audio keys appear only with audio, and without video and
// audio the map ends at "tracks".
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
        // The comma is needed only between two parts: video with two channels reads "1V, 2A",
        // sound alone "2A".
        if (video) tracks += QStringLiteral(", ");
        tracks += QStringLiteral("%1A").arg(settings.audioChannelCount);
        map[QStringLiteral("audio_fourcc")] = QStringLiteral("'%1'").arg(fourccText(settings.audioFormatFourcc));
        map[QStringLiteral("audio_format_name")] = fourccDescription(settings.audioFormatFourcc) + QStringLiteral(", 48kHz");
    }
    map[QStringLiteral("tracks")] = tracks;
    if (!video && !audio) return;

    const QmrViewerState::ModeRecord record = m_bridge->modeRecord(QmrViewerMode::Capture);
    const QOVTimeBase& rate = record.timeBase;
    // The rate is kept as a fraction: 30000 / 1001 is written below as "29.97".
    const double fps = double(rate.GetFrameTimeScale()) / double(rate.GetFrameDuration());
    const auto timecode = [&](int64_t frames) {
        char text[32] = {};
        // A negative count is raised to zero first, because the unsigned cast would turn -1 into
        // 4294967295.
        QOVTimeCode2(uint32_t(std::max<int64_t>(frames, 0))).QueryString(text, sizeof text, rate, record.dropFrame);
        return QString::fromLatin1(text);
    };
    map[QStringLiteral("rate")] = QString::number(fps, 'f', 2);
    map[QStringLiteral("drop_frame")] = record.dropFrame ? QStringLiteral("Yes") : QStringLiteral("No");
    // A new clip has no marks of its own yet, so its mark duration below equals the media
    // duration.
    map[QStringLiteral("mark_in")] = none;
    map[QStringLiteral("mark_out")] = none;
    map[QStringLiteral("media_in")] = timecode(record.markIn);
    map[QStringLiteral("media_out")] = timecode(record.markOut);
    // The last frame counts too: marks 0 and 99 make 100 frames, which is 00:00:04:00 at 25 frames
    // a second.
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
        // Width and height come from the raster for these settings, the scan letter from the
        // device's current format; 1920 by 1080 gives "1920x1080" followed by the letter.
        const QmrCaptureStart::Raster raster = m_captureStart->raster(settings);
        map[QStringLiteral("size")] = QStringLiteral("%1x%2%3")
                                          .arg(raster.width)
                                          .arg(raster.height)
                                          .arg(QMR::scanLetter(QOVVideoFormat(int(formatNumber)).GetScanMode()));
    }
}
