#include "streams/records/dataedit.h"

#include "streams/core/entrylist.h"
#include "streams/core/propertyrules.h"

#include <cmath>

namespace {

constexpr int kLastProperty = 20;
constexpr int64_t kLastMode = 5;
constexpr int64_t kLastRateCode = 16;

// The double as an integer, truncated towards zero; values beyond the
// 64-bit range (and NaN) saturate instead of being undefined.
int64_t Truncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9223372036854775807.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

}  // namespace

StreamsDataEdit::StreamsDataEdit() { SetName("StreamsDataEdit"); }

StreamsDataEdit& StreamsDataEdit::operator=(const StreamsDataEdit& other) {
    m_p = other.m_p;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

int StreamsDataEdit::SetTypePath(int index, const StreamsPath& value) {
    switch (index) {
    case 8: m_p.name = value; return STREAMS_OK;
    case 9: m_p.secondName = value; return STREAMS_OK;
    default: return StreamsData::SetTypePath(index, value);
    }
}

int StreamsDataEdit::QueryTypePath(int index, StreamsPath& value) {
    switch (index) {
    case 8: value = m_p.name; return STREAMS_OK;
    case 9: value = m_p.secondName; return STREAMS_OK;
    default: return StreamsData::QueryTypePath(index, value);
    }
}

int StreamsDataEdit::SetType64N(int index, int64_t value, int n) {
    if (index != 14) return StreamsData::SetType64N(index, value, n);
    return m_p.tracks.Set(n, uint8_t(StreamsFlag(value)));
}

int StreamsDataEdit::QueryType64N(int index, int64_t& value, int n) {
    if (index != 14) return StreamsData::QueryType64N(index, value, n);
    uint8_t bit = 0;
    const int rc = m_p.tracks.Get(n, bit);
    if (rc == STREAMS_OK) value = bit;
    return rc;
}

int StreamsDataEdit::SetTypeDouble(int index, double value) {
    if (index != 10) return StreamsData::SetTypeDouble(index, value);
    m_p.seconds = value;
    return STREAMS_OK;
}

int StreamsDataEdit::QueryTypeDouble(int index, double& value) {
    if (index != 10) return StreamsData::QueryTypeDouble(index, value);
    value = m_p.seconds;
    return STREAMS_OK;
}

int StreamsDataEdit::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    if (index != 20) return StreamsData::QueryTypeTimeBase(index, value);
    value.SetFrameRateCode(m_p.rateCode);
    return STREAMS_OK;
}

int StreamsDataEdit::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: return StreamsStoreClamped<int64_t>(m_p.count, value, 0, INT64_MAX);
    case 2: m_p.flag2 = StreamsFlag(value); return STREAMS_OK;
    case 3: return StreamsStoreClamped<int64_t>(m_p.mode, value, 0, kLastMode);
    case 4: m_p.flag4 = StreamsFlag(value); return STREAMS_OK;
    case 5: return StreamsStoreInRange<int32_t>(m_p.rateCode, value, 0, kLastRateCode, 0);
    case 6: m_p.flag6 = StreamsFlag(value); return STREAMS_OK;
    case 7: m_p.flag7 = StreamsFlag(value); return STREAMS_OK;
    case 10: m_p.seconds = static_cast<double>(value); return STREAMS_OK;
    case 11: m_p.flag11 = StreamsFlag(value); return STREAMS_OK;
    case 12: m_p.flag12 = StreamsFlag(value); return STREAMS_OK;
    case 15:
    case 16:
    case 17:
    case 18: return StreamsStoreClamped<int64_t>(m_p.positions[index - 15], value, 0, INT64_MAX);
    case 19: m_p.flag19 = StreamsFlag(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataEdit::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = m_p.count; return STREAMS_OK;
    case 2: value = m_p.flag2; return STREAMS_OK;
    case 3: value = m_p.mode; return STREAMS_OK;
    case 4: value = m_p.flag4; return STREAMS_OK;
    case 5: value = m_p.rateCode; return STREAMS_OK;
    case 6: value = m_p.flag6; return STREAMS_OK;
    case 7: value = m_p.flag7; return STREAMS_OK;
    case 10: value = Truncate(m_p.seconds); return STREAMS_OK;
    case 11: value = m_p.flag11; return STREAMS_OK;
    case 12: value = m_p.flag12; return STREAMS_OK;
    case 13: value = m_p.tracks.Count(); return STREAMS_OK;
    case 15:
    case 16:
    case 17:
    case 18: value = m_p.positions[index - 15]; return STREAMS_OK;
    case 19: value = m_p.flag19; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataEdit::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    switch (index) {
    case 8:
    case 9: return CopyPropertyOfKind(source, destination, index, Kind::Path);
    case 10: return CopyPropertyOfKind(source, destination, index, Kind::Double);
    case 13:
    case 20: return STREAMS_NOT_SUPPORTED;  // read only: 14 and 5 carry them
    case 14: {
        if (!source || !destination) return STREAMS_NOT_SUPPORTED;
        auto* s = dynamic_cast<StreamsDataEdit*>(source);
        auto* d = dynamic_cast<StreamsDataEdit*>(destination);
        if (s && d) {
            d->m_p.tracks = s->m_p.tracks;
            return STREAMS_OK;
        }
        int64_t count = 0;
        const int rc = source->QueryType64(13, count);
        return rc == STREAMS_OK ? StreamsCopy64Elements(source, destination, 14, count) : rc;
    }
    default:
        if (index >= 1 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
        return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataEdit::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataEdit::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataEdit>(source, destination, [](const StreamsDataEdit& s, StreamsDataEdit& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
