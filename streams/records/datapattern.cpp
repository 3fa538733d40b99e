/*
 * Holds a pattern id, two colours and two 64-bit values, which the property table ties directly to
 * members. Only the colours need code of their own: their rows are write-only, so copying one has
 * to read it with GetColor and write it with the destination's SetTypeColor.
 */
#include "streams/records/datapattern.h"

const StreamsPropertyTable& StreamsDataPattern::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::id>(PatternId),
        // The colours have no generic reader: GetColor gives them.
        Row::Member<&Properties::first>(FirstColor).WriteOnly(),
        Row::Member<&Properties::second>(SecondColor).WriteOnly(),
        Row::Member<&Properties::value4>(FirstValue),
        Row::Member<&Properties::value5>(SecondValue),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataPattern, &StreamsDataPattern::m_p>(kRows);
    return kTable;
}

StreamsDataPattern::StreamsDataPattern() : StreamsData(Table()) { SetName("StreamsDataPattern"); }

StreamsColor StreamsDataPattern::GetColor(int index) {
    switch (index) {
    case FirstColor: return m_p.first;
    case SecondColor: return m_p.second;
    default: return StreamsColor();
    }
}

int StreamsDataPattern::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index != FirstColor && index != SecondColor) return StreamsData::CopyProperty(source, destination, index);
    // Only a genuine pattern record can give its colours.
    StreamsDataPattern* s = dynamic_cast<StreamsDataPattern*>(source);
    // The cast yields null both for a null source and for a record of another class, so one test
    // covers both. The destination may be any StreamsData; its own SetTypeColor decides the
    // result.
    if (!s || !destination) return STREAMS_NOT_SUPPORTED;
    return destination->SetTypeColor(index, s->GetColor(index));
}
