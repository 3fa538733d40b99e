/*
 * Holds a list of audio levels and lets the time stamp be set and read as a float. The property
 * table describes the list and its length, while the overrides handle element access and pass
 * other indexes to the base class. Copying the list goes through the public property calls, so
 * either side may be any StreamsData that answers them.
 */
#include "streams/records/dataanalyze.h"

#include <cmath>

const StreamsPropertyTable& StreamsDataAnalyze::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        // The levels travel with their count.
        Row::Hook(Levels, Kind::None),
        Row::SizeOf<&Properties::levels>(LevelCount),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataAnalyze, &StreamsDataAnalyze::m_p>(kRows);
    return kTable;
}

StreamsDataAnalyze::StreamsDataAnalyze() : StreamsData(Table()) { SetName("StreamsDataAnalyze"); }

int StreamsDataAnalyze::SetTypeFloatN(int index, float value, int n) {
    switch (index) {
    case TimeStamp:
        // Integer part; a value no 64-bit stamp can hold is refused.
        if (!std::isfinite(value) || std::fabs(value) >= 9.2e18f) return STREAMS_OUT_OF_RANGE;
        // Truncates toward zero: 2.9 stores 2 and -2.9 stores -2. The range check has to come
        // first, because converting a float that does not fit is undefined.
        m_timeStamp = static_cast<int64_t>(value);
        return STREAMS_OK;
    case Levels: return m_p.levels.Set(n, value);
    default: return StreamsData::SetTypeFloatN(index, value, n);
    }
}

int StreamsDataAnalyze::QueryTypeFloatN(int index, float& value, int n) {
    switch (index) {
    // A float keeps 24 significant bits, so large stamps are rounded: 16777217 reads back as
    // 16777216.
    case TimeStamp: value = static_cast<float>(m_timeStamp); return STREAMS_OK;
    case Levels: return m_p.levels.Get(n, value);
    default: return StreamsData::QueryTypeFloatN(index, value, n);
    }
}

int StreamsDataAnalyze::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index != Levels) return StreamsData::CopyProperty(source, destination, index);
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    int64_t count = 0;
    int rc = source->QueryType64(LevelCount, count);
    // The length goes first so that a longer destination is cut: copying 2 levels over 5 leaves 2.
    // An error here or in the loop ends the copy, and levels already written stay.
    if (rc != STREAMS_OK || (rc = destination->SetType64(LevelCount, count)) != STREAMS_OK) return rc;
    for (int n = 0; n < count; ++n) {
        float level = 0.0f;
        if ((rc = source->QueryTypeFloatN(Levels, level, n)) != STREAMS_OK) return rc;
        if ((rc = destination->SetTypeFloatN(Levels, level, n)) != STREAMS_OK) return rc;
    }
    return STREAMS_OK;
}
