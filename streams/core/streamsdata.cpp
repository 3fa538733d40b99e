#include "streams/core/streamsdata.h"

#include <cstring>

StreamsData::StreamsData() : m_timeStamp(QOVTime::GetCounter()) { SetName("StreamsData"); }

int StreamsData::Query(StreamsData* other) {
    if (!IsName(other)) return STREAMS_NOT_SUPPORTED;
    return Copy(this, other);
}

int StreamsData::Set(StreamsData* other) {
    if (!IsName(other)) return STREAMS_NOT_SUPPORTED;
    return Copy(other, this);
}

int StreamsData::SetTypeMetadata(int, const StreamsMetadata&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetTypeRect(int, const StreamsRect&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetTypePath(int, const StreamsPath&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetTypeAudioBase(int, const QOVAudioBase&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetTypeTimeBase(int, const QOVTimeBase&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetTypeColor(int, const StreamsColor&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetTypePathN(int, const StreamsPath&, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetTypeFloatN(int, float, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::SetType64N(int, int64_t, int) { return STREAMS_NOT_SUPPORTED; }

int StreamsData::SetType64(int index, int64_t value) {
    if (index != 0) return STREAMS_NOT_SUPPORTED;
    m_timeStamp = value;
    return STREAMS_OK;
}

int StreamsData::SetTypeDouble(int, double) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryTypeMetadata(int, StreamsMetadata&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryTypeAudioBase(int, QOVAudioBase&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryTypeTimeBase(int, QOVTimeBase&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryTypeRect(int, StreamsRect&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryTypePath(int, StreamsPath&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryTypeColor(int, StreamsColor&) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryTypePathN(int, StreamsPath&, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryTypeFloatN(int, float&, int) { return STREAMS_NOT_SUPPORTED; }
int StreamsData::QueryType64N(int, int64_t&, int) { return STREAMS_NOT_SUPPORTED; }

int StreamsData::QueryType64(int index, int64_t& value) {
    if (index != 0) return STREAMS_NOT_SUPPORTED;
    value = m_timeStamp;
    return STREAMS_OK;
}

int StreamsData::QueryTypeDouble(int, double&) { return STREAMS_NOT_SUPPORTED; }

int StreamsData::ReservedRecord(StreamsData*, int) { return STREAMS_NOT_SUPPORTED; }

int StreamsData::CopyPropertyFrom(StreamsData* source, int index) {
    return CopyProperty(source, this, index);
}

int StreamsData::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index != 0) return STREAMS_NOT_SUPPORTED;
    return CopyPropertyOfKind(source, destination, 0, Kind::Value64);
}

int StreamsData::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertyOfKind(source, destination, 0, Kind::Value64);
}

int StreamsData::CopyRequest(StreamsData*, StreamsData*) { return STREAMS_OK; }

int32_t StreamsData::GetTypeInt(int index) {
    int64_t value = 0;
    const int rc = QueryType64(index, value);
    m_lastResult = rc;
    return rc == STREAMS_OK ? static_cast<int32_t>(static_cast<uint32_t>(value)) : 0;
}

intptr_t StreamsData::GetTypePointer(int index) {
    int64_t value = 0;
    const int rc = QueryType64(index, value);
    m_lastResult = rc;
    return rc == STREAMS_OK ? static_cast<intptr_t>(value) : 0;
}

int StreamsData::AddData(StreamsData*, bool) { return STREAMS_NOT_SUPPORTED; }
StreamsData* StreamsData::GetData(int) { return nullptr; }
int StreamsData::GetCount() { return 0; }
int64_t StreamsData::GetSequence() { return 0; }
int StreamsData::ReservedValueA(int32_t, int64_t) { return STREAMS_OK; }
int StreamsData::ReservedValueB(int32_t, int64_t) { return STREAMS_OK; }

int StreamsData::Stamp() {
    StampOnly();
    return STREAMS_OK;
}

int StreamsData::AddToType64(int index, int64_t delta) {
    int64_t value = 0;
    const int rc = QueryType64(index, value);
    if (rc != STREAMS_OK) return rc;
    // Wrapping addition: a counter at its limit wraps instead of trapping.
    return SetType64(index, static_cast<int64_t>(static_cast<uint64_t>(value) + static_cast<uint64_t>(delta)));
}

int StreamsData::Copy(StreamsData* source, StreamsData* destination) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    destination->m_timeStamp = source->m_timeStamp;
    return STREAMS_OK;
}

int64_t StreamsData::GetType64(int index) {
    int64_t value = 0;
    const int rc = QueryType64(index, value);
    m_lastResult = rc;
    return rc == STREAMS_OK ? value : 0;
}

bool StreamsData::GetTypeBool(int index) { return GetTypeInt(index) != 0; }

QOVTimeBase StreamsData::GetTypeTimeBase(int index) {
    QOVTimeBase value;
    m_lastResult = QueryTypeTimeBase(index, value);
    if (m_lastResult != STREAMS_OK) value = QOVTimeBase();
    return value;
}

QOVAudioBase StreamsData::GetTypeAudioBase(int index) {
    QOVAudioBase value;
    m_lastResult = QueryTypeAudioBase(index, value);
    if (m_lastResult != STREAMS_OK) value = QOVAudioBase();
    return value;
}

StreamsPath StreamsData::GetTypePath(int index) {
    StreamsPath value;
    m_lastResult = QueryTypePath(index, value);
    if (m_lastResult != STREAMS_OK) value = StreamsPath();
    return value;
}

StreamsRect StreamsData::GetTypeRect(int index) {
    StreamsRect value;
    m_lastResult = QueryTypeRect(index, value);
    if (m_lastResult != STREAMS_OK) value = StreamsRect();
    return value;
}

StreamsMetadata StreamsData::GetTypeMetadata(int index) {
    StreamsMetadata value;
    m_lastResult = QueryTypeMetadata(index, value);
    if (m_lastResult != STREAMS_OK) value = StreamsMetadata();
    return value;
}

int StreamsData::CopyPropertyOfKind(StreamsData* source, StreamsData* destination, int index, Kind kind) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    int rc = STREAMS_NOT_SUPPORTED;
    switch (kind) {
    case Kind::Value64: {
        int64_t v = 0;
        rc = source->QueryType64(index, v);
        source->m_lastResult = rc;
        return rc == STREAMS_OK ? destination->SetType64(index, v) : rc;
    }
    case Kind::Rect: {
        StreamsRect v;
        rc = source->QueryTypeRect(index, v);
        return rc == STREAMS_OK ? destination->SetTypeRect(index, v) : rc;
    }
    case Kind::Path: {
        StreamsPath v;
        rc = source->QueryTypePath(index, v);
        return rc == STREAMS_OK ? destination->SetTypePath(index, v) : rc;
    }
    case Kind::TimeBase: {
        QOVTimeBase v;
        rc = source->QueryTypeTimeBase(index, v);
        return rc == STREAMS_OK ? destination->SetTypeTimeBase(index, v) : rc;
    }
    case Kind::AudioBase: {
        QOVAudioBase v;
        rc = source->QueryTypeAudioBase(index, v);
        return rc == STREAMS_OK ? destination->SetTypeAudioBase(index, v) : rc;
    }
    case Kind::Color: {
        StreamsColor v;
        rc = source->QueryTypeColor(index, v);
        return rc == STREAMS_OK ? destination->SetTypeColor(index, v) : rc;
    }
    case Kind::Metadata: {
        StreamsMetadata v;
        rc = source->QueryTypeMetadata(index, v);
        return rc == STREAMS_OK ? destination->SetTypeMetadata(index, v) : rc;
    }
    case Kind::Double: {
        double v = 0.0;
        rc = source->QueryTypeDouble(index, v);
        return rc == STREAMS_OK ? destination->SetTypeDouble(index, v) : rc;
    }
    case Kind::None:
        break;
    }
    return STREAMS_NOT_SUPPORTED;
}

int StreamsData::CopyPropertyBytes(StreamsData* source, StreamsData* destination, int sizeIndex, int addressIndex) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    int64_t size = 0;
    int rc = source->QueryType64(sizeIndex, size);
    if (rc != STREAMS_OK) return rc;
    rc = destination->SetType64(sizeIndex, size);
    if (rc != STREAMS_OK || size == 0) return rc;
    int64_t from = 0;
    int64_t to = 0;
    if ((rc = source->QueryType64(addressIndex, from)) != STREAMS_OK) return rc;
    if ((rc = destination->QueryType64(addressIndex, to)) != STREAMS_OK) return rc;
    if (from == 0 || to == 0) return STREAMS_BAD_DATA;
    if (from != to) std::memmove(reinterpret_cast<void*>(intptr_t(to)), reinterpret_cast<const void*>(intptr_t(from)), size_t(size));
    return STREAMS_OK;
}

int StreamsData::CopyPropertiesUpTo(StreamsData* source, StreamsData* destination, int last) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (source == destination) return STREAMS_OK;
    for (int index = 1; index <= last; ++index) CopyProperty(source, destination, index);
    return StreamsData::CopyProperties(source, destination);
}

int StreamsData::CheckCopy(const StreamsData* source, const StreamsData* destination) const {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    if (!IsName(source) || !IsName(destination)) return STREAMS_NOT_SUPPORTED;
    return STREAMS_OK;
}

void StreamsData::StampOnly() {
    m_timeStamp = QOVTime::GetCounter();
    m_lastResult = STREAMS_OK;
}
