// The clip node's Read and Write: routing of video images, audio blocks and
// caption records to the file nodes, and the per-frame files of image
// sequences.
#include "streams/records/dataancillary.h"
#include "streams/records/datablip.h"
#include "streams/records/datamediafeatures.h"
#include "streams/records/datavideoimage.h"
#include "streams/factory/filefactory.h"
#include "streams/io/iofileunbuffered.h"
#include "streams/clip/streamsclip.h"
#include "system/qovfile.h"
#include "system/qovtime.h"
#include "system/widetext.h"

#include <memory>

namespace {

constexpr uint64_t kMovie = kFileTypeMovie;
constexpr uint64_t kAudioInFile = kFileTypeAudio;
constexpr uint64_t kCompanionAudio = kFileTypeCompanionAudio;
constexpr uint64_t kCaptions = kFileTypeCaptions;
constexpr uint64_t kStill = kFileTypeStill;
constexpr uint64_t kPerFrame = kFileTypePerFrame;

// The first failure of two results.
int FirstFailure(int first, int second) { return first != STREAMS_OK ? first : second; }

}  // namespace

int StreamsClip::Read(StreamsData* record) {
    const bool verbose = GetVerbose();
    const int64_t start = verbose ? QOVTime::GetCounterMicroseconds() : 0;
    int result = STREAMS_NOT_SUPPORTED;

    if (IsRecord(record, "StreamsDataVideoImage")) {
        const Settings settings = ReadSettings();
        if (m_flags & (kMovie | kStill)) {
            if (m_video) {
                QOVAutoLock lock(&m_videoLock);
                result = m_video->Read(record);
            }
        } else if (m_flags & kPerFrame) {
            result = ReadSequenceFrame(record);
        }
        ApplyImageOverrides(record, settings);
    } else if (IsRecord(record, "StreamsDataBlip")) {
        if (((m_flags & kMovie) && !(m_flags & kCompanionAudio)) || (m_flags & kAudioInFile)) {
            if (m_video) {
                QOVAutoLock lock(&m_videoLock);
                result = m_video->Read(record);
            }
        } else if (m_flags & (kPerFrame | kCompanionAudio)) {
            if (m_audio) {
                QOVAutoLock lock(&m_audioLock);
                result = m_audio->Read(record);
            }
        }
        // A failed read is not hidden by hooks that succeeded.
        result = FirstFailure(result, RunAudioHooks(record));
    } else if (IsRecord(record, "StreamsDataAncillary") && (m_flags & kCaptions)) {
        if (m_captionsFromVideo) {
            if (m_video) {
                QOVAutoLock lock(&m_videoLock);
                result = m_video->Read(record);
            }
        } else if (m_caption) {
            QOVAutoLock lock(&m_captionLock);
            result = m_caption->Read(record);
        }
    }

    if (verbose) LogMicroseconds("Read Performance:", QOVTime::GetCounterMicroseconds() - start, record);
    return result;
}

int StreamsClip::Write(StreamsData* record) {
    const bool verbose = GetVerbose();
    const int64_t start = verbose ? QOVTime::GetCounterMicroseconds() : 0;
    int result = STREAMS_NOT_SUPPORTED;

    if (IsRecord(record, "StreamsDataVideoImage")) {
        const Settings settings = ReadSettings();
        result = settings.video ? WriteFrame(record, settings.digits) : STREAMS_OK;
    } else if (IsRecord(record, "StreamsDataBlip")) {
        const Settings settings = ReadSettings();
        if (!settings.audio) {
            result = STREAMS_OK;
        } else {
            const int hooks = RunAudioHooks(record);
            if (!(m_flags & kAudioInFile)) {
                result = STREAMS_OK;
            } else if (m_audio) {
                QOVAutoLock lock(&m_audioLock);
                result = m_audio->Write(record);
            } else if (m_video) {
                QOVAutoLock lock(&m_videoLock);
                result = m_video->Write(record);
            }
            result = FirstFailure(hooks, result);
        }
    } else if (IsRecord(record, "StreamsDataAncillary")) {
        const Settings settings = ReadSettings();
        result = settings.captions ? WriteCaptions(record) : STREAMS_OK;
    } else if (IsRecord(record, "StreamsDataFrame")) {
        // Record by record, stopping at the first failure: once a frame's
        // picture could not be written, its sound and captions must not go
        // in either, or the file's tracks would no longer line up.
        const int count = record->GetCount();
        for (int i = 0; i < count; ++i) {
            StreamsData* r = record->GetData(i);
            if (!r) continue;
            result = Write(r);
            if (result != STREAMS_OK) break;
        }
    } else {
        result = StreamsLib::Write(record);
    }

    if (verbose) LogMicroseconds("Write Performance:", QOVTime::GetCounterMicroseconds() - start, record);
    return result;
}

int StreamsClip::WriteFrame(StreamsData* image, int64_t digits) {
    if (image->GetType64(StreamsDataVideoImage::Frame) == 0) {
        // The first frame carries the clip's starting timecode.
        QOVAutoLock lock(&m_operationLock);
        m_media.SetType64(StreamsDataMedia::Timecode, image->GetType64(StreamsDataVideoImage::Timecode));
        m_media.SetType64(StreamsDataMedia::DropFrame, image->GetType64(StreamsDataVideoImage::DropFrame) != 0 ? 1 : 0);
    }
    QOVAutoLock lock(&m_videoLock);
    if (m_flags & kPerFrame) return WriteSequenceFrame(image, digits);
    if ((m_flags & (kMovie | kStill)) && m_video) return m_video->Write(image);
    return STREAMS_NOT_SUPPORTED;
}

int StreamsClip::WriteCaptions(StreamsData* record) {
    if (m_captionsDropped) return STREAMS_OK;
    if (!(m_flags & kCaptions)) return STREAMS_NOT_SUPPORTED;
    int result = STREAMS_NOT_SUPPORTED;
    if (m_captionsInVideo && m_video) {
        QOVAutoLock captionLock(&m_captionLock);
        QOVAutoLock videoLock(&m_videoLock);
        result = m_video->Write(record);
    }
    if (m_caption && record->GetType64(StreamsDataAncillary::RawSize) == 0) {
        QOVAutoLock captionLock(&m_captionLock);
        const int rc = m_caption->Write(record);
        // The caption file's answer must not hide a failed write into the
        // video file.
        result = result == STREAMS_NOT_SUPPORTED ? rc : FirstFailure(result, rc);
    }
    return result;
}

int StreamsClip::ReadSequenceFrame(StreamsData* image) {
    const int64_t index = image->GetType64(StreamsDataVideoImage::Frame);
    if (index < 0) return STREAMS_OUT_OF_RANGE;
    StreamsPath framePath = m_path;
    if (!StepSequence(&framePath, index)) return STREAMS_NOT_SUPPORTED;

    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, framePath);
    request.SetType64(StreamsDataFile::Read, 1);
    std::unique_ptr<StreamsIoFileUnbuffered> io(new StreamsIoFileUnbuffered);
    int rc = io->Set(&request);
    if (rc == STREAMS_OK) rc = io->Open();
    // The open tells whether the frame is there; only its failure pays for
    // asking why.
    if (rc != STREAMS_OK) return FileExists(framePath) ? rc : STREAMS_NOT_SUPPORTED;
    io->Query(&request);

    QOVAutoLock lock(&m_videoLock);
    std::unique_ptr<StreamsLib> reader(ChooseStreamsFile(this, framePath, &request, nullptr, io.get(), nullptr));
    if (!reader) return STREAMS_REFUSED;
    const int result = reader->Read(image);
    reader->Close();
    return result;
}

int StreamsClip::WriteSequenceFrame(StreamsData* image, int64_t digits) {
    const int64_t index = image->GetType64(StreamsDataVideoImage::Frame);
    // The index is written with exactly the sequence's digits: one that does
    // not fit must fail rather than land on another frame's file.
    StreamsPath framePath = m_path;
    if (index < 0 || digits < 1 || digits > StreamsPath::kMaxSequenceDigits ||
        !framePath.SetSequenceNumber(int(digits), index, false)) {
        return STREAMS_OUT_OF_RANGE;
    }

    StreamsDataMedia media;
    {
        QOVAutoLock lock(&m_operationLock);
        if (!m_pathPublished) {
            m_settings.SetTypePath(StreamsDataClip::WrittenPath, framePath);
            m_pathPublished = true;
        }
        media = m_media;
    }
    media.SetType64(StreamsDataMedia::Frames, index);

    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, framePath);
    request.SetType64(StreamsDataFile::Write, 1);
    std::unique_ptr<StreamsIoFileUnbuffered> io(new StreamsIoFileUnbuffered);
    int rc = io->Set(&request);
    if (rc == STREAMS_OK) rc = io->Open();
    if (rc != STREAMS_OK) return rc;
    io->Query(&request);

    std::unique_ptr<StreamsLib> writer(ChooseStreamsFile(this, framePath, &request, &media, io.get(), nullptr));
    int result = writer ? writer->Write(image) : STREAMS_REFUSED;
    if (writer) {
        // Closing finishes the file: its failure is the frame's failure.
        result = FirstFailure(result, writer->Close());
        writer.reset();
    }
    if (result != STREAMS_OK) {
        // A frame file that is not whole does not stay.
        request.SetType64(StreamsDataFile::DeleteOnClose, 1);
        io->Set(&request);
    }
    const int closed = io->Close();
    if (result == STREAMS_OK && closed != STREAMS_OK) {
        // The node's cache went to the disk only now, and not all of it:
        // the file is no more whole than one whose write failed.
        QOVFile::Delete(QOVUtf8FromWide(framePath.GetWide()).c_str());
    }
    return FirstFailure(result, closed);
}

int StreamsClip::RunAudioHooks(StreamsData* blip) {
    int result = STREAMS_OK;
    if (StreamsLib* processor = GetConnection(Connection::AudioProcessor)) {
        StreamsDataBlip fresh;
        result = processor->Do(blip, &fresh);
        // Only the base part: the time stamp.
        blip->StreamsData::Copy(&fresh, blip);
    }
    if (StreamsLib* monitor = GetConnection(Connection::AudioMonitor)) result = FirstFailure(result, monitor->Write(blip));
    return result;
}

void StreamsClip::ApplyImageOverrides(StreamsData* image, const Settings& settings) {
    if (settings.overrides & kOverrideBottomUp) {
        image->SetType64(StreamsDataVideoImage::BottomUp, settings.bottomUp != 0 ? 1 : 0);
    }
    if (settings.overrides & kOverrideFrameRate) {
        image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, settings.timeBase);
    }
    if (settings.overrides & kOverrideFieldOrder) {
        image->SetType64(StreamsDataVideoImage::FieldOrder, settings.fieldOrder);
    }
    if (settings.overrides & kOverridePixelAspect) {
        image->SetTypeRect(StreamsDataVideoImage::PixelAspect, settings.aspect);
    }
}
