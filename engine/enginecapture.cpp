// The capture engine's node operations: opening and closing, the commands,
// the status, and the steps that touch the device and the clip.
#include "engine/enginecapture.h"

#include "card/streamsdevice.h"

#include "streams/records/datacontrol.h"
#include "streams/records/datadevicefeatures.h"
#include "streams/records/datavideoimage.h"
#include "system/debugprint.h"
#include "system/qovresult.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kPriorityNormal = 2;
constexpr int kClosePolls = 75;

}  // namespace

EngineCapture::EngineCapture()
    : m_capturedPool(kCapturedFrames),
      m_writePool(kWriteFrames),
      m_previewPool(kPreviewFrames),
      m_handOnPool(kHandOnFrames) {
    SetName("EngineCapture");
    // The converter and the scalers work without the image-primitives
    // library, which their Open may answer as missing.
    m_converter.Open();
    m_previewScaler.Open();
    m_fitter.Open();
    m_audioConverter.Open();
    for (EngineFramePool* pool : {&m_capturedPool, &m_writePool, &m_previewPool, &m_handOnPool}) {
        for (int i = 0; i < pool->GetCount(); ++i) {
            StreamsDataFrame* frame = pool->GetFrame(i);
            frame->AddData(new StreamsDataVideoImage, false);
            frame->AddData(new StreamsDataBlip, false);
            // Written after the picture and the sound: the clip stops at a
            // frame's first failed record, and captions without their
            // picture would no longer line up with it.
            auto* ancillary = new StreamsDataAncillary;
            ancillary->SetType64(StreamsDataAncillary::Captions, StreamsDataAncillary::kNoCaption);
            frame->AddData(ancillary, false);
        }
    }
    m_shapeProbe.AddData(new StreamsDataVideoImage, false);
    m_shapeProbe.AddData(new StreamsDataBlip, false);
}

EngineCapture::~EngineCapture() {
    Close();
    // Close joined the threads of an open engine; these find none left.
    StopThreads();
    m_audioConverter.Close();
    m_fitter.Close();
    m_previewScaler.Close();
    m_converter.Close();
}

int EngineCapture::Open() {
    if (m_open) return STREAMS_OK;
    QOVDebugPrint("EngineCapture::Open()-0  this[%p]\n", static_cast<void*>(this));
    const int opened = StreamsLib::Open();
    if (opened != STREAMS_OK) return opened;
    StreamsLib* device = GetConnection(Connection::Device);
    if (!device) return STREAMS_REFUSED;

    FreeAllFrames();
    RestartSequence();
    m_previewPending = false;
    PrepareFrames();
    if (StartThreads() != STREAMS_OK) return STREAMS_REFUSED;

    StreamsDataControl start(StreamsDataControl::Command, kCommandPlay);
    const int started = device->Write(&start);
    if (started != STREAMS_OK) {
        // A ring that does not run would leave the engine open with no frame
        // ever coming.
        StopThreads();
        return started;
    }
    {
        QOVAutoLock lock(&m_parameterLock);
        m_status.SetType64(StreamsDataFrameworkStatus::State, kEngineStateOpen);
    }
    m_open = true;
    QOVDebugPrint("EngineCapture::Open()-1  this[%p]\n", static_cast<void*>(this));
    return STREAMS_OK;
}

int EngineCapture::StartThreads() {
    m_stop = 0;
    struct Worker {
        QOVThread* thread;
        QOVThreadFunction body;
        std::atomic<bool>* running;
    };
    const Worker workers[] = {{&m_dmaThread, &DoDMAThread, &m_dmaRunning},
                              {&m_writeThread, &DoWriteThread, &m_writeRunning},
                              {&m_modifyThread, &DoModifyThread, &m_modifyRunning},
                              {&m_guiThread, &DoGUIThread, &m_guiRunning}};
    for (const Worker& w : workers) {
        w.thread->Attach(w.body, this);
        w.thread->SetPriority(kPriorityNormal);
        // Set before the start, so that a Close right after sees it.
        *w.running = true;
        if (w.thread->Start() != QOV_SUCCESS) {
            *w.running = false;
            StopThreads();
            return STREAMS_REFUSED;
        }
    }
    return STREAMS_OK;
}

void EngineCapture::RestartSequence() {
    m_deviceSequence = 0;
    QOVAutoLock lock(&m_parameterLock);
    m_readSequence = 0;
    m_modifiedSequence = 0;
}

void EngineCapture::FreeAllFrames() {
    for (EngineFramePool* pool : {&m_capturedPool, &m_writePool, &m_previewPool, &m_handOnPool}) {
        pool->SetAllStates(EngineFramePool::kFree);
    }
}

EngineCapture::FrameShape EngineCapture::DeviceFrameShape() {
    FrameShape shape;
    auto* device = dynamic_cast<StreamsDevice*>(GetConnection(Connection::Device));
    if (!device) return shape;
    // The probe's picture block is sized, never touched: it costs address
    // space, not memory.
    if (StreamsDataBlip* audio = AudioOf(&m_shapeProbe)) audio->SetType64(StreamsDataBlip::Position, 0);
    if (device->PrepareCaptureFrame(&m_shapeProbe) != STREAMS_OK) return shape;
    if (StreamsDataVideoImage* image = ImageOf(&m_shapeProbe)) {
        shape.picture = image->GetType64(StreamsDataVideoImage::Size);
    }
    if (StreamsDataBlip* audio = AudioOf(&m_shapeProbe)) shape.sound = audio->GetSamplesSize();
    return shape;
}

int EngineCapture::PrepareFramesForDevice() {
    if (!m_open || !GetConnection(Connection::Device)) return STREAMS_OK;
    const FrameShape shape = DeviceFrameShape();
    if (shape == m_preparedShape) return STREAMS_OK;
    {
        // A recording's frames stay where they are: they grow as they come,
        // and are prepared at the next change outside a recording.
        QOVAutoLock lock(&m_parameterLock);
        if (m_params.writeClip || m_params.recordingClip) return STREAMS_OK;
    }
    // The workers own the frames while they run, and the card's ring takes
    // only frames of the format it was started in: both start again, as at
    // Open. Nothing is being recorded, so the frames in flight are pictures
    // of the old format, of use to no one.
    StreamsLib* device = GetConnection(Connection::Device);
    StopThreads();
    StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
    device->Write(&stop);
    FreeAllFrames();
    RestartSequence();
    m_previewPending = false;
    PrepareFrames();
    int started = StartThreads();
    if (started == STREAMS_OK) {
        StreamsDataControl start(StreamsDataControl::Command, kCommandPlay);
        started = device->Write(&start);
    }
    if (started != STREAMS_OK) {
        // An engine whose workers or ring did not start again would sit
        // open with no frame ever coming.
        Close();
        return started;
    }
    return STREAMS_OK;
}

void EngineCapture::PrepareFrames() {
    m_preparedShape = DeviceFrameShape();
    auto* device = dynamic_cast<StreamsDevice*>(GetConnection(Connection::Device));
    if (!device) return;
    // Every frame that holds a card picture on its way to the clip, at the
    // size the card fills, and touched: otherwise the first recording pays
    // for every fresh page of them while the card keeps sending.
    for (EngineFramePool* pool : {&m_capturedPool, &m_handOnPool, &m_writePool}) {
        for (int i = 0; i < pool->GetCount(); ++i) {
            StreamsDataFrame* frame = pool->GetFrame(i);
            if (device->PrepareCaptureFrame(frame) != STREAMS_OK) return;
            if (StreamsDataVideoImage* image = ImageOf(frame)) {
                if (uint8_t* picture = image->GetPicture()) {
                    std::memset(picture, 0, size_t(image->GetType64(StreamsDataVideoImage::Size)));
                }
            }
            if (StreamsDataBlip* audio = AudioOf(frame)) {
                // The cadence gives some frames a sample more than the first.
                const QOVAudioBase base = audio->GetTypeAudioBase(StreamsDataBlip::Audio);
                const int64_t extra = int64_t(base.GetChannels()) * base.GetBytesPerSample() * 2;
                const int64_t bytes = audio->GetSamplesSize() + extra;
                if (bytes > 0 && audio->SetType64(StreamsDataBlip::Size, bytes) == STREAMS_OK) {
                    std::memset(audio->GetSamples(), 0, size_t(bytes));
                }
            }
        }
    }
}

void EngineCapture::StopThreads() {
    m_stop = 1;
    m_writeEvent.Signal();
    m_modifyEvent.Signal();
    m_dmaEvent.Signal();
    m_guiEvent.Signal();
    for (int poll = 0; poll < kClosePolls; ++poll) {
        if (!m_dmaRunning && !m_modifyRunning && !m_writeRunning && !m_guiRunning) break;
        QOVTime::SleepMilliseconds(1);
    }
    // A thread still inside a device read or a clip write finishes it first:
    // nothing it uses may go before it has.
    m_dmaThread.Stop(-1);
    m_writeThread.Stop(-1);
    m_modifyThread.Stop(-1);
    m_guiThread.Stop(-1);
}

int EngineCapture::Close() {
    if (!m_open) return STREAMS_OK;
    m_open = false;
    QOVDebugPrint("EngineCapture::Close()-0 this[%p]\n", static_cast<void*>(this));
    StopThreads();
    if (StreamsLib* device = GetConnection(Connection::Device)) {
        StreamsDataControl stop(StreamsDataControl::Command, kCommandStop);
        device->Write(&stop);
    }
    {
        QOVAutoLock lock(&m_parameterLock);
        ResetParameters();
    }
    const int closed = StreamsLib::Close();
    QOVDebugPrint("EngineCapture::Close()-1 this[%p]\n", static_cast<void*>(this));
    return closed;
}

int EngineCapture::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataFrameworkStatus")) {
        QOVAutoLock lock(&m_parameterLock);
        return m_status.Query(record);
    }
    if (IsRecord(record, "StreamsDataFramework")) {
        QOVAutoLock lock(&m_parameterLock);
        return m_framework.Query(record);
    }
    return STREAMS_NOT_SUPPORTED;
}

int EngineCapture::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataFramework")) {
        QOVAutoLock lock(&m_parameterLock);
        return m_framework.Set(record);
    }
    if (!IsRecord(record, "StreamsDataMedia")) return STREAMS_NOT_SUPPORTED;

    // Before the new description is taken: the frames still on their way
    // are of the old one.
    EndRecordingForNewFormat();
    {
        QOVAutoLock lock(&m_mediaLock);
        m_targetMedia.Set(record);
        m_effectiveMedia.Set(record);
        ++m_mediaVersion;
        StreamsLib* device = GetConnection(Connection::Device);
        if (!device) return STREAMS_NOT_SUPPORTED;

        StreamsDataDevice settings;
        if (device->Query(&settings) != STREAMS_OK) return STREAMS_NOT_SUPPORTED;
        const double fps = settings.GetTimeBase().GetFramesPerSecondDouble();
        if (fps > 0) m_frameRate = int64_t(std::lround(fps));
        StreamsDataDeviceFeatures features;
        if (device->Query(&features) == STREAMS_OK)
            m_deviceAudio = features.GetTypeAudioBase(StreamsDataDeviceFeatures::Audio);
        if (!NegotiateCaptureFormat(&settings, &m_targetMedia, &m_effectiveMedia)) return STREAMS_NOT_SUPPORTED;
    }
    // The card may have changed its format since the frames were prepared;
    // the workers take the media lock, so it is not held while they stop.
    return PrepareFramesForDevice();
}

int EngineCapture::Read(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

int EngineCapture::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsLib::Write(record);
    const int command = record->GetTypeInt(StreamsDataControl::Command);
    switch (command) {
    case kCommandRecord: {
        StreamsLib* device = GetConnection(Connection::Device);
        StreamsLib* clip = GetConnection(Connection::Clip);
        if (!device || !clip) return STREAMS_NOT_SUPPORTED;
        // So that the first frame of this recording costs what the
        // thousandth does, also when the card's format changed.
        const int prepared = PrepareFramesForDevice();
        if (prepared != STREAMS_OK) return prepared;
        StreamsDataMedia clipMedia;
        const int described = clip->Query(&clipMedia);
        if (described != STREAMS_OK) return described;
        {
            // The samples are labelled with the device's format as it is now.
            StreamsDataDeviceFeatures features;
            if (device->Query(&features) == STREAMS_OK) {
                QOVAutoLock lock(&m_mediaLock);
                m_deviceAudio = features.GetTypeAudioBase(StreamsDataDeviceFeatures::Audio);
                ++m_mediaVersion;
            }
        }
        const int64_t limit = record->GetType64(StreamsDataControl::Limit);
        const int64_t start = record->GetType64(StreamsDataControl::Time);
        QOVAutoLock lock(&m_parameterLock);
        m_params.frameLimit = limit <= 0 ? kNoFrameLimit : limit;
        m_params.startTime = start <= 0 ? 0 : start;
        m_params.timecodeBase = record->GetType64(StreamsDataControl::Argument);
        m_params.previewRate = record->GetType64(StreamsDataControl::PreviewRate);
        m_params.framesWritten = 0;
        m_params.lastSequence = 0;
        m_refusedCount = 0;
        m_previewCounter = 0;
        // Drops the card counted before this recording are not its drops.
        m_lastDropCount = QueryDeviceDrops();
        m_status.Stamp();
        m_status.SetType64(StreamsDataFrameworkStatus::State, kEngineStateRecording);
        m_params.firstSequence = m_params.startTime == 0 ? m_readSequence : 0;
        m_params.endSequence = kNoEndSequence;
        m_params.recordingClip = clip;
        m_params.writeClip = clip;
        m_params.stopPending = false;
        m_params.recordingId = m_nextRecordingId++;
        m_previewPending = false;
        ++m_recordingGeneration;
        m_writeEvent.Signal();
        return STREAMS_OK;
    }
    case kCommandStop: {
        bool draining = false;
        {
            QOVAutoLock lock(&m_parameterLock);
            m_params.recordingClip = nullptr;
            m_params.endSequence = std::max(m_params.firstSequence, m_readSequence);
            ++m_recordingGeneration;
            draining = m_params.writeClip != nullptr && m_open && m_writeRunning;
            if (draining) m_params.stopPending = true;
        }
        while (draining) {
            m_writeEvent.Signal();
            m_stoppedEvent.WaitForSignal(10);
            QOVAutoLock lock(&m_parameterLock);
            draining = m_params.writeClip != nullptr && m_writeRunning;
        }
        QOVAutoLock lock(&m_parameterLock);
        ResetParameters();
        return STREAMS_OK;
    }
    case kCommandSetPreviewRate: {
        QOVAutoLock lock(&m_parameterLock);
        m_params.previewRate = record->GetType64(StreamsDataControl::PreviewRate);
        return STREAMS_OK;
    }
    default:
        return STREAMS_NOT_SUPPORTED;
    }
}

void EngineCapture::EndWriting(uint64_t id, int reason) {
    if (m_params.recordingId != id || !m_params.writeClip) return;
    m_status.SetType64(StreamsDataFrameworkStatus::State, kEngineStateIdle);
    if (reason != kRecordingEndNone) m_status.SetType64(StreamsDataFrameworkStatus::RecordingEnd, reason);
    m_params.writeClip = nullptr;
    m_params.recordingClip = nullptr;
    m_params.stopPending = false;
    m_stoppedEvent.Signal();
}

bool EngineCapture::PipelineEmpty() {
    for (EngineFramePool* pool : {&m_capturedPool, &m_handOnPool, &m_writePool}) {
        if (pool->CountInState(EngineFramePool::kFree) != pool->GetCount()) return false;
    }
    return true;
}

void EngineCapture::EndRecordingForNewFormat() {
    if (!m_open || !GetConnection(Connection::Device)) return;
    uint64_t id = 0;
    {
        QOVAutoLock lock(&m_parameterLock);
        if (!m_params.writeClip) return;
        id = m_params.recordingId;
    }
    if (DeviceFrameShape() == m_preparedShape) return;
    // The card's ring takes no frame once the card is set up in another
    // format, but those it holds are the recording's: they are read until
    // it runs dry, then the stages empty into the clip. A card that goes on
    // sending is bounded by the wait; its frames in the new format are
    // stopped by the write thread.
    constexpr int kDrainPolls = 1000;
    m_ringRanDry = false;
    for (int poll = 0; poll < kDrainPolls && !m_ringRanDry && m_dmaRunning; ++poll) QOVTime::SleepMilliseconds(1);
    m_holdInput = true;
    m_dmaEvent.Signal();
    for (int poll = 0; poll < kDrainPolls && !PipelineEmpty() && m_writeRunning; ++poll) {
        m_guiEvent.Signal();
        QOVTime::SleepMilliseconds(1);
    }
    int64_t written = 0;
    {
        QOVAutoLock lock(&m_parameterLock);
        written = m_params.framesWritten;
        EndWriting(id, kRecordingEndFormatChanged);
    }
    m_holdInput = false;
    Log("EngineCapture: the card's input changed format; the recording ended after %lld frames\n",
        static_cast<long long>(written));
}

void EngineCapture::ResetParameters() {
    m_params = Parameters();
    m_previewCounter = 0;
    m_previewPending = false;
    m_lastDropCount = -1;
}

int64_t EngineCapture::QueryDeviceDrops() {
    StreamsLib* device = GetConnection(Connection::Device);
    if (!device) return -1;
    StreamsDataDevice settings;
    if (device->Query(&settings) != STREAMS_OK) return -1;
    return settings.GetType64(StreamsDataDevice::DroppedFrames);
}

void EngineCapture::CountDeviceDrops() {
    uint64_t generation = 0;
    {
        QOVAutoLock lock(&m_parameterLock);
        if (!m_params.recordingClip || m_params.framesWritten >= m_params.frameLimit) return;
        generation = m_recordingGeneration;
    }
    const int64_t count = QueryDeviceDrops();
    if (count < 0) return;
    QOVAutoLock lock(&m_parameterLock);
    // A reading from before a new recording (or a stop) is stale.
    if (generation != m_recordingGeneration) return;
    if (m_lastDropCount < 0 || count < m_lastDropCount) {
        // No baseline yet, or the card's ring began counting afresh.
        m_lastDropCount = count;
    } else if (count > m_lastDropCount) {
        m_status.AddToType64(StreamsDataFrameworkStatus::Drops, count - m_lastDropCount);
        m_lastDropCount = count;
    }
}

int EngineCapture::ReadDeviceFrame(StreamsDataFrame* frame) {
    StreamsLib* device = GetConnection(Connection::Device);
    if (!device) return STREAMS_REFUSED;
    // The frame asked for decides the frame's share of the audio cadence.
    if (StreamsDataVideoImage* image = ImageOf(frame)) image->SetType64(StreamsDataVideoImage::Frame, m_deviceSequence);
    if (StreamsDataBlip* audio = AudioOf(frame)) audio->SetType64(StreamsDataBlip::Position, m_deviceSequence);
    const int rc = device->Read(frame);
    if (rc != STREAMS_OK) return rc;
    frame->SetSequence(m_deviceSequence++);
    return STREAMS_OK;
}

int EngineCapture::WriteFileFrame(StreamsDataFrame* frame) {
    // Not connection 2 as it is now: its owner may rewire it while the
    // recording runs, and the recording's frames belong in its own file.
    StreamsLib* clip = m_writingClip;
    if (!clip) return STREAMS_NOT_SUPPORTED;
    return clip->Write(frame);
}

int EngineCapture::WaitForDeviceFrame() {
    StreamsLib* device = GetConnection(Connection::Device);
    if (!device) return STREAMS_REFUSED;
    StreamsDataControl wait(StreamsDataControl::Command, kCommandWaitInputVertical);
    return device->Write(&wait);
}

int64_t EngineCapture::PreviewInterval(int64_t rate, int64_t frameRate) {
    if (rate == -1) return 1;
    if (rate <= 0) return kNoPreviews;
    const int64_t interval = rate == 1 ? frameRate : frameRate / 2;
    // A frame rate below 2 would make it 0: every frame then.
    return interval > 0 ? interval : 1;
}

StreamsDataMedia EngineCapture::GetEffectiveMedia() {
    QOVAutoLock lock(&m_mediaLock);
    return m_effectiveMedia;
}

EngineCapture::PictureFormat EngineCapture::PictureFormatOf(StreamsDataVideoImage* image) {
    PictureFormat format;
    if (!image) return format;
    format.width = image->GetType64(StreamsDataVideoImage::Width);
    format.height = image->GetType64(StreamsDataVideoImage::Height);
    format.fourcc = image->GetType64(StreamsDataVideoImage::PixelFormat);
    const QOVTimeBase rate = image->GetTypeTimeBase(StreamsDataVideoImage::FrameRate);
    format.scale = rate.GetFrameTimeScale();
    format.duration = rate.GetFrameDuration();
    return format;
}

StreamsDataVideoImage* EngineCapture::ImageOf(StreamsDataFrame* frame) {
    return frame ? dynamic_cast<StreamsDataVideoImage*>(frame->FindData("StreamsDataVideoImage", 0)) : nullptr;
}

StreamsDataBlip* EngineCapture::AudioOf(StreamsDataFrame* frame) {
    return frame ? dynamic_cast<StreamsDataBlip*>(frame->FindData("StreamsDataBlip", 0)) : nullptr;
}

StreamsDataAncillary* EngineCapture::AncillaryOf(StreamsDataFrame* frame) {
    return frame ? dynamic_cast<StreamsDataAncillary*>(frame->FindData("StreamsDataAncillary", 0)) : nullptr;
}
