// The capture engine's four worker threads. Each waits on its own event
// between passes; the stage that feeds it signals the event, so the time-out
// only bounds how long a missed signal can delay it. A stage that still has
// frames waiting after a pass goes on at once: after a stall the pools
// drain at the speed of the work, not of the waits.
#include "engine/enginecapture.h"

#include "streams/records/datavideoimage.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace {

constexpr int kIdleWaitMs = 10;
constexpr int kBusyWaitMs = 1;
// The card's ring found dry just after a frame: the card's next frame is
// usually a moment behind (a card that makes frames as fast as they are
// taken always is), so the ring is looked at again after waits that
// double from the first to the idle wait. At a real rate that costs a few
// looks more per frame; waiting the idle wait at once cost a capture that
// outruns real time up to that wait for every frame the card was late.
constexpr int kFirstDryWaitUs = 50;
constexpr int kIdleWaitUs = kIdleWaitMs * 1000;

}  // namespace

void EngineCapture::DoDMAThread(QOVThread* thread, void* context) {
    auto* self = static_cast<EngineCapture*>(context);
    QOVTimeLog log("DoDMAThread");
    self->m_dmaRunning = true;
    int dryWaitUs = kIdleWaitUs;
    while (self->m_stop != 1 && !thread->IsTerminateRequested()) {
        bool ranDry = false;
        if (self->DmaPass(&ranDry)) {
            // The next frame may be in the ring already.
            dryWaitUs = kFirstDryWaitUs;
            continue;
        }
        if (!ranDry || dryWaitUs >= kIdleWaitUs) {
            // A full pool waits for the GUI thread to free a frame, which
            // signals; so does a dry ring after the short looks.
            self->m_dmaEvent.WaitForSignal(kIdleWaitMs);
        } else if (dryWaitUs < 1000) {
            std::this_thread::sleep_for(std::chrono::microseconds(dryWaitUs));
        } else {
            self->m_dmaEvent.WaitForSignal(dryWaitUs / 1000);
        }
        if (ranDry) dryWaitUs = std::min(dryWaitUs * 2, kIdleWaitUs);
    }
    self->m_dmaRunning = false;
}

void EngineCapture::DoGUIThread(QOVThread* thread, void* context) {
    auto* self = static_cast<EngineCapture*>(context);
    QOVTimeLog log("DoGUIThread");
    self->m_guiRunning = true;
    while (self->m_stop != 1 && !thread->IsTerminateRequested()) {
        bool more = false;
        const bool handed = self->GuiPass(&more);
        if (handed && more) continue;
        self->m_guiEvent.WaitForSignal(handed ? kBusyWaitMs : kIdleWaitMs);
    }
    self->m_guiRunning = false;
}

void EngineCapture::DoModifyThread(QOVThread* thread, void* context) {
    auto* self = static_cast<EngineCapture*>(context);
    QOVTimeLog log("DoModifyThread");
    self->m_modifyRunning = true;
    while (self->m_stop != 1 && !thread->IsTerminateRequested()) {
        bool more = false;
        const bool worked = self->ModifyPass(&more);
        if (worked && more) continue;
        self->m_modifyEvent.WaitForSignal(kIdleWaitMs);
    }
    self->m_modifyRunning = false;
}

void EngineCapture::DoWriteThread(QOVThread* thread, void* context) {
    auto* self = static_cast<EngineCapture*>(context);
    QOVTimeLog log("DoWriteThread");
    self->m_writeRunning = true;
    while (self->m_stop != 1 && !thread->IsTerminateRequested()) {
        bool more = false;
        const bool busy = self->WritePass(&more);
        if (busy && more) continue;
        self->m_writeEvent.WaitForSignal(busy ? kBusyWaitMs : kIdleWaitMs);
    }
    self->m_writeRunning = false;
}

bool EngineCapture::DmaPass(bool* ranDry) {
    bool busy = false;
    *ranDry = false;
    StreamsDataFrame* frame = m_holdInput ? nullptr : m_capturedPool.GetFreeFrame();
    if (frame) {
        const int rc = ReadDeviceFrame(frame);
        if (rc == STREAMS_RING_EMPTY) m_ringRanDry = *ranDry = true;
        if (rc != STREAMS_OK) {
            if (rc != STREAMS_RING_EMPTY) {
                QOVAutoLock lock(&m_parameterLock);
                m_status.AddToType64(StreamsDataFrameworkStatus::ReadErrors, 1);
            }
            m_capturedPool.Release(frame);
        } else {
            {
                QOVAutoLock lock(&m_parameterLock);
                m_readSequence = frame->GetSequence() + 1;
                if (StreamsDataVideoImage* image = ImageOf(frame)) {
                    m_status.SetType64(StreamsDataFrameworkStatus::CurrentFrame,
                                       image->GetType64(StreamsDataVideoImage::Timecode));
                }
            }
            m_capturedPool.MarkReady(frame);
            m_guiEvent.Signal();
            busy = true;
        }
    }
    // Every pass, not only when the pool is full: the card may drop while
    // this thread waits in a read.
    CountDeviceDrops();
    return busy;
}

bool EngineCapture::PreviewDue(bool moreReady) {
    bool recording = false;
    int64_t rate = -1;
    {
        QOVAutoLock lock(&m_parameterLock);
        recording = m_params.recordingClip != nullptr;
        rate = m_params.previewRate;
    }
    // Only the newest frame is worth showing. While recording, a preview
    // that falls due on a backed-up frame waits for the first frame that is
    // not, so that previews cannot slow the draining of a backlog; after a
    // second of frames it is shown all the same, so that a pipeline that
    // keeps a frame or two in hand still shows pictures.
    if (!recording) return !moreReady;
    const int64_t n = ++m_previewCounter;
    if (n % PreviewInterval(rate, m_frameRate) == 0 && !m_previewPending) {
        m_previewPending = true;
        m_previewPendingSince = n;
    }
    if (!m_previewPending) return false;
    if (moreReady && n - m_previewPendingSince < std::max<int64_t>(m_frameRate, 1)) return false;
    m_previewPending = false;
    return true;
}

bool EngineCapture::GuiPass(bool* more) {
    *more = false;
    int stillReady = 0;
    StreamsDataFrame* captured = m_capturedPool.GetOldestReadyFrame(&stillReady);
    if (!captured) return false;
    StreamsDataFrame* handOn = m_handOnPool.GetFreeFrame();
    if (!handOn) {
        m_capturedPool.MarkReady(captured);
        return false;
    }

    StreamsDataFrame* scratch1 = m_previewPool.GetFreeFrame();
    StreamsDataFrame* scratch2 = m_previewPool.GetFreeFrame();
    const bool due = PreviewDue(stillReady > 0);
    if (scratch1 && scratch2 && due && GetConnection(Connection::Screen)) {
        // Waiting for the card's next picture paces the screen; a frame
        // that has others behind it must not wait.
        if (stillReady == 0) WaitForDeviceFrame();
        SendPreviewFrame(captured, scratch1, scratch2);
    }
    m_previewPool.Release(scratch1);
    m_previewPool.Release(scratch2);

    captured->Swap(handOn);
    m_handOnPool.MarkReady(handOn);
    m_capturedPool.Release(captured);
    m_modifyEvent.Signal();
    m_dmaEvent.Signal();
    *more = stillReady > 0;
    return true;
}

bool EngineCapture::ModifyPass(bool* more) {
    *more = false;
    {
        QOVAutoLock lock(&m_mediaLock);
        if (m_modifyVersion != m_mediaVersion) {
            m_modifyTarget.Set(&m_targetMedia);
            m_modifyEffective.Set(&m_effectiveMedia);
            m_modifyVersion = m_mediaVersion;
        }
    }
    int stillReady = 0;
    StreamsDataFrame* source = m_handOnPool.GetOldestReadyFrame(&stillReady);
    StreamsDataFrame* out[3] = {m_writePool.GetFreeFrame(), m_writePool.GetFreeFrame(), m_writePool.GetFreeFrame()};
    if (!source || !out[0] || !out[1] || !out[2]) {
        m_handOnPool.MarkReady(source);
        for (StreamsDataFrame* o : out) m_writePool.Release(o);
        return false;
    }

    const int64_t sequence = source->GetSequence();
    int chosen = 0;
    const int rc = ModifyFrame(&m_modifyTarget, &m_modifyEffective, source, out[0], out[1], out[2], &chosen);
    if (rc != STREAMS_OK || chosen < 0 || chosen > 3) {
        // Lost here; the write thread sees the gap in the sequence.
        m_handOnPool.Release(source);
        for (StreamsDataFrame* o : out) m_writePool.Release(o);
    } else {
        if (chosen == 0) {
            source->Swap(out[0]);
            chosen = 1;
        }
        StreamsDataFrame* result = out[chosen - 1];
        m_handOnPool.Release(source);
        m_writePool.MarkReady(result);
        for (StreamsDataFrame* o : out) {
            if (o != result) m_writePool.Release(o);
        }
    }
    {
        QOVAutoLock lock(&m_parameterLock);
        m_modifiedSequence = sequence + 1;
    }
    m_writeEvent.Signal();
    m_guiEvent.Signal();
    *more = stillReady > 0 && m_writePool.CountInState(EngineFramePool::kFree) >= 3;
    return true;
}

bool EngineCapture::WritePass(bool* more) {
    *more = false;
    Parameters p;
    {
        QOVAutoLock lock(&m_parameterLock);
        p = m_params;
        if (!p.writeClip || p.framesWritten >= p.frameLimit)
            m_status.SetType64(StreamsDataFrameworkStatus::State, kEngineStateIdle);
    }
    const bool mayWriteAny = p.writeClip && p.framesWritten < p.frameLimit;

    int stillReady = 0;
    StreamsDataFrame* frame = m_writePool.GetOldestReadyFrame(&stillReady);
    bool busy = false;
    if (frame) {
        StreamsDataVideoImage* image = ImageOf(frame);
        const int64_t captureTime = image ? image->GetType64(StreamsDataVideoImage::CaptureTime) : 0;
        const int64_t frameSequence = frame->GetSequence();
        const bool mayWrite = mayWriteAny && p.Holds(frameSequence);
        if (mayWrite && p.startTime != 0) busy = true;
        const PictureFormat picture = PictureFormatOf(image);
        if (mayWrite && captureTime >= p.startTime && p.framesWritten > 0 && !(picture == p.firstPicture)) {
            // A card set up in another format: the clip's tracks hold
            // pictures of the first frame's, and nothing else may follow.
            busy = true;
            QOVAutoLock lock(&m_parameterLock);
            EndWriting(p.recordingId, kRecordingEndFormatChanged);
        } else if (mayWrite && captureTime >= p.startTime) {
            busy = true;
            if (image) {
                if (p.timecodeBase >= 0)
                    image->SetType64(StreamsDataVideoImage::Timecode, p.timecodeBase + p.framesWritten);
                image->SetType64(StreamsDataVideoImage::Frame, p.framesWritten);
            }
            // A caption file places each caption by the frame it came with.
            if (StreamsDataAncillary* ancillary = AncillaryOf(frame))
                ancillary->SetType64(StreamsDataAncillary::Frame, p.framesWritten);
            m_writingClip = p.writeClip;
            const int rc = WriteFileFrame(frame);
            m_writingClip = nullptr;
            QOVAutoLock lock(&m_parameterLock);
            if (m_params.recordingId == p.recordingId) {
                if (rc != STREAMS_OK) {
                    // The recording's writing ends here; the clip stays open
                    // for its owner to close.
                    m_status.SetType64(StreamsDataFrameworkStatus::WriteError, rc);
                    EndWriting(p.recordingId, kRecordingEndNone);
                } else {
                    if (m_params.framesWritten == 0) {
                        m_params.firstPicture = picture;
                        m_status.SetType64(StreamsDataFrameworkStatus::FirstTimecode,
                                           image ? image->GetType64(StreamsDataVideoImage::Timecode) : 0);
                        m_params.lastSequence = frameSequence - 1;
                    }
                    ++m_params.framesWritten;
                    m_status.SetType64(StreamsDataFrameworkStatus::FramesWritten, m_params.framesWritten);
                    // The frame that reaches the limit ends the writing: whoever reads
                    // the count of that frame reads the state it leaves.
                    m_status.SetType64(StreamsDataFrameworkStatus::State, m_params.framesWritten >= m_params.frameLimit
                                                                              ? kEngineStateIdle
                                                                              : kEngineStateRunning);
                    // Frames the codec refused were counted as such; the
                    // rest of a gap was lost on the way.
                    const int64_t gap = frameSequence - m_params.lastSequence - 1 -
                                        TakeRefusedFrames(m_params.lastSequence + 1, frameSequence - 1);
                    if (gap > 0) m_status.AddToType64(StreamsDataFrameworkStatus::Drops, gap);
                    m_params.lastSequence = frameSequence;
                }
            }
        }
        m_writePool.Release(frame);
        m_modifyEvent.Signal();
    } else {
        QOVAutoLock lock(&m_parameterLock);
        // Drained once the modify thread passed the stop and every frame it
        // marked ready before is written (looked at again after the mark
        // was seen), or once nothing is left anywhere (a card that stopped
        // sending).
        if (m_params.stopPending &&
            ((m_modifiedSequence >= m_params.endSequence &&
              m_writePool.CountInState(EngineFramePool::kReady) == 0) ||
             PipelineEmpty())) {
            // Drained: the clip is free for its owner.
            m_params.writeClip = nullptr;
            m_params.stopPending = false;
            m_stoppedEvent.Signal();
        }
    }
    *more = stillReady > 0;
    return busy;
}
