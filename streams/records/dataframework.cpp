/*
 * Serves an engine's settings from a property table, with four properties answered by the switches
 * in SetType64 and QueryType64. Time scale, frame duration and sample rate have no field of their
 * own: they read and write timeBase, so setting property 6 changes them as well. Copy assigns the
 * whole struct between two records of this class and otherwise goes row by row.
 */
#include "streams/records/dataframework.h"

#include "streams/core/propertyrules.h"

const StreamsPropertyTable& StreamsDataFramework::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::flag1>(Flag1).Flag(),
        Row::Member<&Properties::flag2>(Flag2).Flag(),
        // Kept whole, read back as a flag.
        Row::Hook(Value3, Kind::Value64),
        // Views of the time base.
        Row::Hook(TimeScale, Kind::Value64),
        Row::Hook(FrameDuration, Kind::Value64),
        Row::Member<&Properties::timeBase>(TimeBase),
        Row::Member<&Properties::playVideo>(PlayVideo).Flag(),
        Row::Member<&Properties::playAudio>(PlayAudio).Flag(),
        Row::Member<&Properties::flag9>(Flag9).Flag(),
        Row::Member<&Properties::flag10>(Flag10).Flag(),
        Row::Member<&Properties::flag11>(Flag11).Flag(),
        Row::Hook(SampleRate, Kind::Value64),
        Row::Member<&Properties::flag13>(Flag13).Flag(),
        Row::Member<&Properties::loop>(Loop),
        Row::Member<&Properties::in>(In),
        Row::Member<&Properties::out>(Out),
        Row::Member<&Properties::first>(MediaFirst),
        Row::Member<&Properties::last>(MediaLast),
        Row::Member<&Properties::flag19>(Flag19).Flag(),
        Row::Member<&Properties::value20>(Value20),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataFramework, &StreamsDataFramework::m_p>(kRows);
    return kTable;
}

StreamsDataFramework::StreamsDataFramework() : StreamsData(Table()) { SetName("StreamsDataFramework"); }

int StreamsDataFramework::SetType64(int index, int64_t value) {
    switch (index) {
    case Value3: m_p.value3 = value; return STREAMS_OK;
    // SetFrameRate takes both halves, so the one not being set is read back and passed along: from
    // 30000/1001, setting the scale to 24000 calls it with 24000 and 1001.
    case TimeScale: m_p.timeBase.SetFrameRate(value, m_p.timeBase.GetFrameDuration()); return STREAMS_OK;
    case FrameDuration: m_p.timeBase.SetFrameRate(m_p.timeBase.GetFrameTimeScale(), value); return STREAMS_OK;
    case SampleRate: m_p.timeBase.SetAudioRate(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataFramework::QueryType64(int index, int64_t& value) {
    switch (index) {
    // A stored 8 reads as 1 here, yet the struct assignment in Copy hands the 8 itself on.
    case Value3: value = StreamsFlag(m_p.value3); return STREAMS_OK;
    case TimeScale: value = m_p.timeBase.GetFrameTimeScale(); return STREAMS_OK;
    case FrameDuration: value = m_p.timeBase.GetFrameDuration(); return STREAMS_OK;
    case SampleRate: value = m_p.timeBase.GetAudioRate(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataFramework::Copy(StreamsData* source, StreamsData* destination) {
    const int rc = CheckCopy(source, destination);
    if (rc != STREAMS_OK) return rc;
    // A cast gives null for a record of another C++ class, even one that passed CheckCopy, and m_p
    // can be assigned directly only when both succeed. The time stamp lies in the base class,
    // outside m_p, so the assignment does not touch it.
    auto* s = dynamic_cast<StreamsDataFramework*>(source);
    auto* d = dynamic_cast<StreamsDataFramework*>(destination);
    if (s && d) {
        d->m_p = s->m_p;
        return STREAMS_OK;
    }
    // A record that only carries the class name: property by property, the
    // time stamp left alone as well.
    if (source != destination) {
        // The answer of each CopyProperty is dropped, so a property that cannot be copied neither
        // stops the later rows nor changes the STREAMS_OK returned below.
        for (const StreamsProperty& row : Table()) CopyProperty(source, destination, row.index);
    }
    return STREAMS_OK;
}
