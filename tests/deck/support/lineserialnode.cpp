/*
 * Carries buffer records to and from a VtrLine and answers a few control and device records
 * itself. Read and Write zero the transferred count before they look at the failing switch, so a
 * failed transfer reports no bytes. The switches are atomics read on each call, so a test can flip
 * them while another thread uses the node.
 */
#include "tests/deck/support/lineserialnode.h"

#include "streams/records/databuffer.h"
#include "streams/records/datacontrol.h"
#include "streams/records/datadevice.h"

LineSerialNode::LineSerialNode(VtrLine& line, int readMs) : m_line(line), m_readMs(readMs) {
    SetName("LineSerialNode");
}

int LineSerialNode::Read(StreamsData* record) {
    if (IsRecord(record, "StreamsDataControl") &&
        record->GetType64(StreamsDataControl::Command) == kCommandQuerySize) {
        // As the card's serial node does: the deck nodes' purge asks before
        // each read, so a quiet line costs no read patience.
        if (!answersWaiting.load()) return STREAMS_NOT_SUPPORTED;
        // Comes after the answersWaiting check, so a node set not to answer says "not supported"
        // even while failing.
        if (failing.load()) return STREAMS_NOT_OPEN;
        return record->SetType64(StreamsDataControl::Argument, int64_t(m_line.Waiting()));
    }
    if (!IsRecord(record, "StreamsDataBuffer")) return STREAMS_NOT_SUPPORTED;
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    buffer->SetTransferred(0);
    if (failing.load()) return STREAMS_NOT_OPEN;
    const size_t got = m_line.Read(static_cast<uint8_t*>(buffer->GetPointer()), size_t(buffer->GetLength()), m_readMs);
    // A short read is still STREAMS_OK: with 5 bytes asked for and 3 arrived, only this count
    // tells.
    buffer->SetTransferred(int64_t(got));
    return STREAMS_OK;
}

int LineSerialNode::Write(StreamsData* record) {
    if (IsRecord(record, "StreamsDataControl")) {
        // Counted and answered at once, without waiting, even while failing is set.
        if (record->GetType64(StreamsDataControl::Command) == kCommandWaitInputVertical) ++verticalWaits;
        return STREAMS_OK;
    }
    if (!IsRecord(record, "StreamsDataBuffer")) return STREAMS_NOT_SUPPORTED;
    auto* buffer = static_cast<StreamsDataBuffer*>(record);
    buffer->SetTransferred(0);
    if (failing.load()) return STREAMS_NOT_OPEN;
    const size_t sent = m_line.Write(static_cast<const uint8_t*>(buffer->GetPointer()), size_t(buffer->GetLength()));
    buffer->SetTransferred(int64_t(sent));
    return STREAMS_OK;
}

int LineSerialNode::Query(StreamsData* record) {
    // Loaded once, so the value tested is the value reported; 0 passes as a format.
    const int format = videoFormat.load();
    if (format < 0 || !IsRecord(record, "StreamsDataDevice")) return STREAMS_WAS_NOT_OPEN;
    return record->SetType64(StreamsDataDevice::VideoFormat, format);
}
