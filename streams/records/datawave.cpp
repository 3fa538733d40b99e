/*
 * Keeps three tone settings as properties, each clamped by its table row when set: an amplitude of
 * 70000 is stored as 65536 and a period of 0 as 1.
 */
#include "streams/records/datawave.h"

const StreamsPropertyTable& StreamsDataWave::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::kind>(Generator).Clamped(0, 2),
        Row::Member<&Properties::amplitude>(Amplitude).Clamped(0, 65536),
        Row::Member<&Properties::period>(Period).Clamped(1, INT64_MAX),
    };
    static const StreamsPropertyTable kTable = StreamsPropertyTable::Of<StreamsDataWave, &StreamsDataWave::m_p>(kRows);
    return kTable;
}

StreamsDataWave::StreamsDataWave() : StreamsData(Table()) { SetName("StreamsDataWave"); }
