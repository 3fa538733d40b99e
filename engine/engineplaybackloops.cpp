// The playback engine's worker loops: read, time modification, DMA,
// GUI timing, screen, and the delayed start.
//
// Every frame carries the pipeline generation it was made in (its pool
// state). Pausing the pipeline raises the generation, so a frame a stage
// made from something read before the pause is given back unready wherever
// it is, and never reaches the card.
#include "card/streamsdevice.h"
#include "engine/engineplayback.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "streams/records/datavideoimage.h"
#include "streams/records/datawindow.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kIdleWaitMs = 10;
// While the pipeline is paused only a command brings work, and every
// command wakes the read loop, which wakes the others in turn.
constexpr int kPausedWaitMs = 100;
// A play without a start time lets the card run once its ring is full
// (every slot of it written once, the queues behind it filling), or once no
// frame has reached the ring for this long. Not a time from the play
// command: where the first frames are slow to come (a busy disk, the first
// pictures of a size), a card started with a part-filled ring repeats
// frames while the pipeline catches up, a stutter where a clean start a
// little later was possible.
constexpr int64_t kPrimeStallUs = 250000;
// How many frames before its edge on air a timed play's resume is sent.
constexpr int64_t kResumeLeadFrames = 2;
// The screen loop's pass after a frame edge comes this long after it: the
// card reports the edge and its stamp from its interrupt, a moment late.
constexpr int64_t kScreenEdgeMarginUs = 1000;

// The screen loop looks at the card about twice a frame.
int ScreenPassMs(const QOVTimeBase& rate) {
    const double fps = rate.GetFramesPerSecondDouble();
    if (fps <= 0) return kIdleWaitMs;
    const int half = int(500.0 / fps);
    return std::min(std::max(half, 1), 20);
}

}  // namespace

void EnginePlayback::ReadBody(QOVThread*, void* context) {
    auto* engine = static_cast<EnginePlayback*>(context);
    engine->ReadLoop();
    engine->m_running[kReadThread].store(false);
}

void EnginePlayback::TimeModBody(QOVThread*, void* context) {
    auto* engine = static_cast<EnginePlayback*>(context);
    engine->TimeModLoop();
    engine->m_running[kTimeModThread].store(false);
}

void EnginePlayback::DmaBody(QOVThread*, void* context) {
    auto* engine = static_cast<EnginePlayback*>(context);
    engine->DmaLoop();
    engine->m_running[kDmaThread].store(false);
}

void EnginePlayback::GuiBody(QOVThread*, void* context) {
    auto* engine = static_cast<EnginePlayback*>(context);
    engine->GuiLoop();
    engine->m_running[kGuiThread].store(false);
}

void EnginePlayback::ScreenBody(QOVThread*, void* context) {
    auto* engine = static_cast<EnginePlayback*>(context);
    engine->ScreenLoop();
    engine->m_running[kScreenThread].store(false);
}

void EnginePlayback::DelayBody(QOVThread*, void* context) {
    auto* engine = static_cast<EnginePlayback*>(context);
    engine->DelayedStart();
    engine->m_running[kDelayThread].store(false);
}

void EnginePlayback::ReadLoop() {
    QOVTimeLog timer("Read");
    bool still = true;
    bool stillDue = false;
    int64_t lastPlayed = -1;
    while (m_runState.load() != kClosing) {
        if (m_runState.load() == kPaused) {
            m_readEvent.WaitForSignal(kPausedWaitMs);
            continue;
        }
        const int64_t generation = m_generation.load();

        int32_t kind = kRequestNone;
        int64_t value = 0;
        {
            QOVAutoLock lock(&m_requestLock);
            // A request set after a pause this pass has not seen waits for
            // the next pass.
            if (m_pendingKind != kRequestNone && m_generation.load() == generation) {
                kind = m_pendingKind;
                value = m_pendingValue;
                m_pendingKind = kRequestNone;
                m_activeKind = kind;
                m_activeFrame = kind == kRequestShow ? value : m_currentFrame.load();
            }
        }
        if (kind != kRequestNone) {
            QOVAutoLock lock(&m_stateLock);
            m_requestSequence = m_readCounter;
            m_endReached = false;
            m_endSequence = -1;
            lastPlayed = -1;
            if (kind == kRequestShow) {
                m_currentFrame.store(value);
                m_currentOnAir = false;
            }
            m_position.position = double(m_currentFrame.load());
            still = kind != kRequestPlay;
            stillDue = still;
        }
        if (still && !stillDue) {
            // A still frame is read once; the next request comes with a
            // command, which wakes this loop.
            m_readEvent.WaitForSignal(kPausedWaitMs);
            continue;
        }

        StreamsDataFrame* frame = m_readQueue.Acquire(1, still);
        if (!frame) {
            m_readEvent.WaitForSignal(kIdleWaitMs);
            continue;
        }
        int64_t number = -1;
        double speed = 1.0;
        int64_t first = 0;
        int64_t last = 0;
        if (!still) {
            number = NextPosition();
            if (number < 0) {
                m_readQueue.ReleaseFrame(frame, 1, 1, false);
                QOVAutoLock lock(&m_stateLock);
                if (m_generation.load() == generation) {
                    m_endReached = true;
                    m_endSequence = lastPlayed;
                }
                still = true;
                stillDue = false;
                continue;
            }
        }
        {
            QOVAutoLock lock(&m_stateLock);
            if (still) number = int64_t(std::floor(m_position.position + 0.5));
            speed = m_speed;
            first = m_first;
            last = m_last;
        }
        if (number < first || number > last) {
            // Nothing shown yet: no still to show again.
            m_readQueue.ReleaseFrame(frame, 1, 1, false);
            stillDue = false;
            continue;
        }
        // Sound goes with frames played at normal speed only.
        const bool audio = !still && speed == 1.0;
        if (ReadClipFrame(frame, number - first, true, audio) != STREAMS_OK) {
            m_readQueue.ReleaseFrame(frame, 1, 1, false);
            stillDue = false;
            m_readEvent.WaitForSignal(kIdleWaitMs);
            continue;
        }
        const int64_t sequence = m_readCounter++;
        frame->SetMark(still ? 1 : 0);
        frame->SetSequence(sequence);
        frame->SetFrameTime(QOVTime::GetCounter());
        frame->SetPoolState(generation);
        frame->SetDeviceFrame(number);
        if (!still) lastPlayed = sequence;
        if (still) {
            m_readQueue.ClearReadyExcept(1, frame);
            stillDue = false;
        }
        m_readQueue.ReleaseFrame(frame, 1, 1, m_generation.load() == generation);
        m_timeModEvent.Signal();
    }
}

void EnginePlayback::TimeModLoop() {
    QOVTimeLog timer("timeMod");
    StreamsDataFrame* scratch[3];
    for (auto& s : scratch) s = m_scratchQueue.Acquire(1, false);
    while (m_runState.load() != kClosing) {
        QOVTimeLog pass("timeModLoop");
        if (m_runState.load() != kRunning) {
            m_timeModEvent.WaitForSignal(kPausedWaitMs);
            continue;
        }
        StreamsDataFrame* source = m_readQueue.AcquireReady(1);
        if (!source) {
            m_timeModEvent.WaitForSignal(kIdleWaitMs);
            continue;
        }
        if (!IsCurrentGeneration(source)) {
            m_readQueue.ReleaseFrame(source, 1, 1, false);
            continue;
        }
        const bool still = source->GetMark() != 0;
        StreamsDataFrame* output = m_outputQueue.Acquire(3, still);
        if (!output) {
            m_readQueue.ReleaseFrame(source, 1, 1, true);
            m_timeModEvent.WaitForSignal(kIdleWaitMs);
            continue;
        }
        int index = -1;
        ProcessFrame(source, scratch[0], scratch[1], scratch[2], &index);
        output->Swap(index < 0 ? source : scratch[index]);
        if (still) m_outputQueue.ClearReadyExcept(3, output);
        m_outputQueue.ReleaseFrame(output, 3, 1, IsCurrentGeneration(output));
        m_readQueue.ReleaseFrame(source, 1, 1, false);
        m_dmaEvent.Signal();
        m_guiEvent.Signal();
        m_readEvent.Signal();
    }
    for (auto& s : scratch) {
        if (s) m_scratchQueue.ReleaseFrame(s, 1, 1, false);
    }
}

void EnginePlayback::DmaLoop() {
    QOVTimeLog timer("DMA");
    StreamsDataDevice ring;
    while (m_runState.load() != kClosing) {
        QOVTimeLog pass("DMALoop");
        if (m_runState.load() != kRunning) {
            m_dmaEvent.WaitForSignal(kPausedWaitMs);
            continue;
        }
        StreamsDataFrame* frame = m_outputQueue.AcquireReady(1);
        if (!frame) {
            m_dmaEvent.WaitForSignal(kIdleWaitMs);
            continue;
        }
        if (!IsCurrentGeneration(frame)) {
            m_outputQueue.ReleaseFrame(frame, 1, 1, false);
            continue;
        }
        StreamsDevice* device = Device();
        if (!device || device->Query(&ring) != STREAMS_OK) {
            m_outputQueue.ReleaseFrame(frame, 1, 1, true);
            m_dmaEvent.WaitForSignal(kIdleWaitMs);
            continue;
        }
        const int64_t waiting = ring.GetType64(StreamsDataDevice::FramesWaiting);
        const int64_t size = ring.GetType64(StreamsDataDevice::RingFrames);
        const int64_t limit = frame->GetMark() != 0 ? 2 : size - 1;
        if (waiting >= limit) {
            m_outputQueue.ReleaseFrame(frame, 1, 1, true);
            if (m_delayedStart.load()) {
                m_ringFull.store(true);
                m_delayWake.Signal();
                // The card is paused until the delayed-start thread resumes
                // it. The resume waits for the card's interrupt itself; a
                // wait here could take that interrupt away and start a frame
                // late.
                m_dmaEvent.WaitForSignal(kPausedWaitMs / 10);
            } else {
                DeviceCommand(kCommandWaitInputVertical);
            }
            continue;
        }
        m_outputQueue.MarkReady(frame, 2);
        m_guiEvent.Signal();
        // Busy first, then the generation: a pause that raised it either
        // is seen here, or sees this transfer and waits for its end.
        m_dmaBusy.store(true);
        if (!IsCurrentGeneration(frame)) {
            m_dmaBusy.store(false);
            m_outputQueue.ReleaseFrame(frame, 1, 1, false);
            continue;
        }
        const int written = device->Write(frame);
        m_dmaBusy.store(false);
        if (written != STREAMS_OK) {
            m_outputQueue.ReleaseFrame(frame, 1, 1, true);
            m_dmaEvent.WaitForSignal(kIdleWaitMs);
            continue;
        }
        if (m_delayedStart.load()) m_lastRingFill.store(QOVTime::GetCounterMicroseconds());
        RecordOnAir(frame->GetSequence(), frame->GetDeviceFrame());
        m_outputQueue.ReleaseFrame(frame, 1, 1, false);
        m_timeModEvent.Signal();
    }
}

void EnginePlayback::GuiLoop() {
    QOVTimeLog timer("timeGui");
    StreamsDataFrame* scratch[2];
    for (auto& s : scratch) s = m_scratchQueue.Acquire(1, false);
    StreamsDataWindow window;
    while (m_runState.load() != kClosing) {
        QOVTimeLog pass("timeGuiLoop");
        if (m_runState.load() != kRunning) {
            m_screenLag.store(0);
            m_guiEvent.WaitForSignal(kPausedWaitMs);
            continue;
        }
        StreamsDataFrame* output = m_outputQueue.AcquireReadyNth(2, int(std::min<int64_t>(m_screenLag.load(), 64)));
        if (!output) {
            m_guiEvent.WaitForSignal(kIdleWaitMs);
            continue;
        }
        StreamsLib* screen = GetConnection(Connection::Screen);
        int width = 0;
        int height = 0;
        if (screen && screen->Query(&window) == STREAMS_OK) {
            width = window.GetTypeInt(StreamsDataWindow::Width);
            height = window.GetTypeInt(StreamsDataWindow::Height);
        }
        if (!screen || width <= 0 || height <= 0 || !scratch[0] || !scratch[1]) {
            // Nobody to show it to.
            m_outputQueue.ReleaseFrame(output, 2, 2, false);
            m_timeModEvent.Signal();
            continue;
        }
        StreamsDataFrame* target = m_screenQueue.Acquire(1, true);
        if (!target) {
            m_outputQueue.ReleaseFrame(output, 2, 2, true);
            m_guiEvent.WaitForSignal(kIdleWaitMs);
            continue;
        }
        int steps = 0;
        const int made =
            MakePreview(output, scratch[0], scratch[1], &steps, StreamsFourccCode("BGRA"), width, height);
        StreamsDataFrame* chosen = steps == 0 ? scratch[0] : scratch[steps - 1];
        auto* outputImage = static_cast<StreamsDataVideoImage*>(output->FindData("StreamsDataVideoImage", 0));
        auto* chosenImage = static_cast<StreamsDataVideoImage*>(chosen->FindData("StreamsDataVideoImage", 0));
        // The DMA loop may still be sending the output frame: a preview
        // that needed no step is a copy, never the frame itself.
        if (made == STREAMS_OK && steps == 0 && outputImage && chosenImage) {
            chosenImage->Copy(outputImage, chosenImage);
        }
        if (made != STREAMS_OK) {
            m_outputQueue.ReleaseFrame(output, 2, 2, false);
            m_screenQueue.ReleaseFrame(target, 1, 1, false);
            continue;
        }
        CopyFrameValues(output, chosen);
        auto* from = static_cast<StreamsDataBlip*>(output->FindData("StreamsDataBlip", 0));
        auto* to = static_cast<StreamsDataBlip*>(chosen->FindData("StreamsDataBlip", 0));
        if (from && to) to->Copy(from, to);
        target->Swap(chosen);
        m_outputQueue.ReleaseFrame(output, 2, 2, false);
        m_screenQueue.ReleaseFrame(target, 1, 1, IsCurrentGeneration(target));
        m_timeModEvent.Signal();
    }
    for (auto& s : scratch) {
        if (s) m_scratchQueue.ReleaseFrame(s, 1, 1, false);
    }
}

void EnginePlayback::ScreenLoop() {
    QOVTimeLog timer("Screen");
    int passMs;
    int64_t frame;
    {
        QOVAutoLock lock(&m_stateLock);
        passMs = ScreenPassMs(m_outputTimeBase);
        frame = m_outputTimeBase.FramesToMicroseconds(1, true);
    }
    while (m_runState.load() != kClosing) {
        QOVTimeLog pass("ScreenLoop");
        // Paced by sleeping: the card's interrupt is the DMA loop's to
        // wait for. While the pipeline is paused the card shows one frame.
        m_screenWake.WaitForSignal(m_runState.load() == kPaused ? 4 * passMs : ScreenPassWaitMs(passMs, frame));
        uint32_t stamp = 0;
        if (!QueryStamp(&stamp)) continue;
        int64_t lag = 0;
        if (StreamsDataFrame* frame = m_screenQueue.AcquireStamped(1, stamp, &lag)) {
            m_screenLag.store(lag);
            if (StreamsLib* screen = GetConnection(Connection::Screen)) screen->Write(frame);
            m_screenQueue.ReleaseThrough(frame, 1);
        }
        FollowCard(stamp);
        m_guiEvent.Signal();
    }
}

int EnginePlayback::ScreenPassWaitMs(int passMs, int64_t frame) {
    // A frame goes on air at an edge: looked for right after it, its
    // preview reaches the screen at once rather than up to half a frame
    // later. The pass half a frame on keeps the loop's pace where an edge
    // was missed.
    StreamsDevice* device = Device();
    int64_t edge = 0;
    if (frame <= 0 || !device || !device->LastFrameEdge(&edge)) return passMs;
    const int64_t now = QOVTime::GetCounterMicroseconds();
    const int64_t next = edge + frame + kScreenEdgeMarginUs;
    if (now >= next) {
        // The next edge is due and the card has not told it yet: shortly
        // again, for a quarter of a frame (a card whose interrupts
        // stopped is looked at at the plain pace).
        return now - next < frame / 4 ? 1 : passMs;
    }
    const int64_t half = edge + frame / 2 + kScreenEdgeMarginUs;
    const int64_t until = (half > now ? half : next) - now;
    return int(std::min<int64_t>(std::max<int64_t>((until + 999) / 1000, 1), passMs));
}

int EnginePlayback::WaitForDeviceFrame() { return DeviceCommand(kCommandWaitInputVertical); }

bool EnginePlayback::DelayUntil(int64_t time) {
    for (;;) {
        if (m_delayCancelled.load() || m_runState.load() == kClosing) return false;
        const int64_t now = QOVTime::GetCounterMicroseconds();
        if (now >= time) return true;
        // Rounded up: the card must not resume before the time.
        m_delayWake.WaitForSignal(int(std::min<int64_t>((time - now + 999) / 1000, 1000)));
    }
}

bool EnginePlayback::WaitToResume(int64_t onAir, int64_t frame) {
    // The card takes a resume at the frame edge after its next vertical
    // interrupt, so the resume must be sent in the frame that begins two
    // edges before the one the play goes on air at. Sent right after that
    // frame's interrupt, a thread that wakes late by anything less than a
    // frame still makes it; sent at a moment of the clock it would have half
    // a frame, the prediction's own error not counted. So the thread wakes
    // a frame before the earliest edge that frame may begin at (half a frame
    // before the lead, for the prediction's error) and steps from interrupt
    // to interrupt, reading the time of each edge from the card.
    if (!DelayUntil(onAir - (kResumeLeadFrames + 1) * frame - frame / 2)) return false;
    StreamsDevice* device = Device();
    for (;;) {
        if (m_delayCancelled.load() || m_runState.load() == kClosing) return false;
        int64_t edge = 0;
        const bool known = device && device->LastFrameEdge(&edge);
        // A card that does not tell its edges (or whose interrupts stopped):
        // half a frame inside the frame the resume belongs to.
        if (!known || QOVTime::GetCounterMicroseconds() - edge > 2 * frame) {
            return DelayUntil(onAir - frame - frame / 2);
        }
        // Sent now, the play goes on air two edges after this one: the edge
        // nearest its time, or one after it when this thread woke too late.
        if (edge + kResumeLeadFrames * frame >= onAir - frame / 2) return true;
        if (WaitForDeviceFrame() != STREAMS_OK) return DelayUntil(onAir - frame - frame / 2);
    }
}

void EnginePlayback::DelayedStart() {
    int64_t start = 0;
    int64_t frame = 0;
    {
        QOVAutoLock lock(&m_stateLock);
        start = m_startTime;
        frame = m_outputTimeBase.FramesToMicroseconds(1, true);
    }
    if (start != 0) {
        // The play's first frame goes on air at the edge nearest one frame
        // after its start time.
        if (!WaitToResume(start + frame, frame)) return;
    } else {
        // Without a start time the card waits for the first frames of the
        // play, but not for ever: a clip that gives none still ends its play.
        for (;;) {
            if (m_delayCancelled.load() || m_runState.load() == kClosing) return;
            bool ended;
            {
                QOVAutoLock lock(&m_stateLock);
                ended = m_endReached;
            }
            const bool stalled = QOVTime::GetCounterMicroseconds() - m_lastRingFill.load() >= kPrimeStallUs;
            if (m_ringFull.load() || ended || stalled) break;
            m_delayWake.WaitForSignal(kIdleWaitMs);
        }
    }
    // The resume waits for the card's interrupt on the event the DMA loop
    // waits on too, and one interrupt wakes one waiter: the DMA loop waits
    // for interrupts only once the card runs, or the play would go on air
    // an edge late.
    if (!m_delayCancelled.load()) DeviceCommand(kCommandResumeTransfer);
    m_delayedStart.store(false);
}
