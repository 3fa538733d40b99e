/*
 * Sorts each record by its class name to one of two members, which then stores it or copies itself
 * out; no lock is taken, so callers must serialise.
 */
#include "deck/protocol/streamsprotocol.h"

StreamsProtocol::StreamsProtocol() { SetName("StreamsProtocol"); }

int StreamsProtocol::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataEdit")) return m_edit.Set(record);
    if (IsRecord(record, "StreamsDataProtocolSetting")) return m_settings.Set(record);
    return STREAMS_NOT_SUPPORTED;
}

int StreamsProtocol::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataEdit")) return m_edit.Query(record);
    if (IsRecord(record, "StreamsDataProtocolSetting")) return m_settings.Query(record);
    return STREAMS_NOT_SUPPORTED;
}
