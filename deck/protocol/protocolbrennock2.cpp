/*
 * Keeps the core's picture of the deck fresh from a thread of its own while callers use the node.
 * Open creates the channel and then starts the thread; Close ends the thread before the channel.
 * Write serves suspend, resume and the wait for input vertical here and hands other records to the
 * base class. Two flags join the sides: m_pollState carries what callers want, m_polling tells a
 * suspending caller whether the loop may still be sending.
 */
#include "deck/protocol/protocolbrennock2.h"

#include "deck/bklog.h"
#include "deck/extinterface.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"
#include "system/mediaformat.h"
#include "system/qovtime.h"

namespace {

constexpr int kPassMs = 30;
constexpr int kSuspendWaitMs = 250;

}  // namespace

StreamsProtocolBrennock2::StreamsProtocolBrennock2() { SetName("StreamsProtocolBrennock2"); }

StreamsProtocolBrennock2::~StreamsProtocolBrennock2() { StopLoop(); }

void StreamsProtocolBrennock2::StopLoop() {
    // The loop leaves on kStop alone, so the state must change before the wait for the thread, or
    // that wait would not end.
    m_pollState = kStop;
    m_thread.Stop(-1);
}

int StreamsProtocolBrennock2::Open() {
    QOVAutoLock hold(&m_lock);
    if (const int opened = OpenChannel()) return opened;
    m_thread.Attach(StatusThread, this);
    m_thread.SetPriority(2);
    // An earlier Close left kStop here; a thread started with it would leave its loop at once.
    m_pollState = kPolling;
    m_thread.Start();
    return STREAMS_OK;
}

int StreamsProtocolBrennock2::Close() {
    bkTrace("Close");
    StopLoop();
    CloseChannel();
    Log("Close: %s\n", ClassName());
    return STREAMS_OK;
}

int StreamsProtocolBrennock2::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsProtocolBrennock::Write(record);
    const int64_t command = record->GetType64(StreamsDataControl::Command);
    if (command != kCommandWaitInputVertical && command != kCommandResumePolling && command != kCommandSuspendPolling) {
        return StreamsProtocolBrennock::Write(record);
    }
    QOVAutoLock hold(&m_lock);
    if (m_serial.load() == nullptr) return STREAMS_NOT_SUPPORTED;
    FinishPendingTypeFind();
    if (command == kCommandWaitInputVertical) {
        StreamsDataControl wait(StreamsDataControl::Command, kCommandWaitInputVertical);
        if (StreamsLib* port = m_serial.load()) port->Write(&wait);
    } else if (command == kCommandResumePolling) {
        m_pollState = kPolling;
    } else {
        m_pollState = kSuspended;
        // The loop clears m_polling when it next sees kSuspended, after its current sends. The
        // wait ends after 250 sleeps of 1 ms at the latest, and the answer is STREAMS_OK either
        // way.
        for (int n = 0; n < kSuspendWaitMs && m_polling.load(); ++n) QOVTime::SleepMilliseconds(1);
    }
    return STREAMS_OK;
}

int32_t StreamsProtocolBrennock2::CardFrameRate() {
    StreamsDataDevice device;
    if (StreamsLib* port = m_serial.load()) port->Query(&device);
    int64_t number = device.GetType64(StreamsDataDevice::VideoFormat);
    if (number < 0 || number >= QOVVideoFormat::kCount) number = 0;
    int64_t scale = 0, duration = 0;
    QOVVideoFormat(int(number)).GetTimeBase().GetFrameRate(&scale, &duration);
    const int32_t f = duration > 0 ? int32_t(double(scale) / double(duration) + 0.5) : 0;
    // StatusLoop divides by f / 2, which is 0 for a rate of 1, hence the lower limit of 2. A rate
    // of 30000/1001 rounds to 30.
    return f >= 2 ? f : 30;
}

void StreamsProtocolBrennock2::StatusThread(QOVThread*, void* node) {
    static_cast<StreamsProtocolBrennock2*>(node)->StatusLoop();
}

void StreamsProtocolBrennock2::StatusLoop() {
    m_running = true;
    int32_t f = CardFrameRate();
    // With f = 30 this is 30 / 15 = 2 passes for the time and 30 / 6 + 1 = 6 for the status; with
    // f = 25 it is 2 and 5.
    int32_t timePeriod = f / (f / 2);
    int32_t statusPeriod = f / 6 + 1;
    uint64_t pass = 0;
    BQWCommand r;
    BQWInitCommand(&r);
    const auto send = [&](int32_t operation) {
        r.Operation = operation;
        ExtCommand(m_channel, &r);
    };
    while (m_pollState.load() != kStop) {
        if (m_pollState.load() == kSuspended) {
            m_polling = false;
            QOVTime::SleepMilliseconds(1);
            continue;
        }
        if (!m_polling.load()) {
            // The first pass after a start or a resume refreshes at once.
            // The flag goes up first: a suspend waits for these sends.
            m_polling = true;
            send(kBQWRefreshStatus);
            send(kBQWRefreshDevice);
            pass = 0;
            continue;
        }
        QOVTime::SleepMilliseconds(kPassMs);
        // The state may have changed during the sleep, so it is tested again before anything is
        // sent.
        if (m_pollState.load() != kPolling || m_serial.load() == nullptr) continue;
        // The timecode-type search opening started ends here when nobody
        // asked the node meanwhile; a caller holding the node goes first.
        if (TypeFindDue() && m_lock.Lock(0) == 2) {
            if (m_serial.load() != nullptr) FinishPendingTypeFind();
            m_lock.Unlock();
        }
        ++pass;
        if (pass % uint64_t(timePeriod) == 0) send(kBQWRefreshTime);
        if (pass % uint64_t(statusPeriod) == 0) {
            send(kBQWRefreshStatus);
            f = CardFrameRate();
            timePeriod = f / (f / 2);
            statusPeriod = f / 6 + 1;
            // Tested against the period just recomputed: if pass 6 finds the rate changed from 30
            // to 25, the period becomes 5 and the device refresh waits for pass 10.
            if (pass % uint64_t(statusPeriod) == 0) send(kBQWRefreshDevice);
        }
    }
    m_running = false;
}
