#include "streams/records/dataanalyze.h"

#include <cmath>

StreamsDataAnalyze::StreamsDataAnalyze() { SetName("StreamsDataAnalyze"); }

int StreamsDataAnalyze::SetTypeFloatN(int index, float value, int n) {
    switch (index) {
    case 0:
        // Integer part; a value no 64-bit stamp can hold is refused.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18f) return STREAMS_OUT_OF_RANGE;
        m_timeStamp = static_cast<int64_t>(value);
        return STREAMS_OK;
    case 1: return m_levels.Set(n, value);
    default: return StreamsData::SetTypeFloatN(index, value, n);
    }
}

int StreamsDataAnalyze::QueryTypeFloatN(int index, float& value, int n) {
    switch (index) {
    case 0: value = static_cast<float>(m_timeStamp); return STREAMS_OK;
    case 1: return m_levels.Get(n, value);
    default: return StreamsData::QueryTypeFloatN(index, value, n);
    }
}

int StreamsDataAnalyze::SetType64(int index, int64_t value) {
    if (index == 2) return m_levels.Resize(value);
    return StreamsData::SetType64(index, value);
}

int StreamsDataAnalyze::QueryType64(int index, int64_t& value) {
    if (index == 2) {
        value = m_levels.Count();
        return STREAMS_OK;
    }
    return StreamsData::QueryType64(index, value);
}

int StreamsDataAnalyze::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    switch (index) {
    case 1: {
        int64_t count = 0;
        int rc = source->QueryType64(2, count);
        if (rc != STREAMS_OK || (rc = destination->SetType64(2, count)) != STREAMS_OK) return rc;
        for (int n = 0; n < count; ++n) {
            float level = 0.0f;
            if ((rc = source->QueryTypeFloatN(1, level, n)) != STREAMS_OK) return rc;
            if ((rc = destination->SetTypeFloatN(1, level, n)) != STREAMS_OK) return rc;
        }
        return STREAMS_OK;
    }
    case 2: return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    default: return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataAnalyze::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, 2);
}

int StreamsDataAnalyze::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataAnalyze>(source, destination, [](const StreamsDataAnalyze& s, StreamsDataAnalyze& d) {
        d.m_levels = s.m_levels;
        return STREAMS_OK;
    });
}
