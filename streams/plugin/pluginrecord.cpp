/*
 * Describes a record with one property, the library path, through a static table that is built on
 * first use and shared by all instances.
 */
#include "streams/plugin/pluginrecord.h"

const StreamsPropertyTable& StreamsDataDynlib::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::path>(Path),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataDynlib, &StreamsDataDynlib::m_p>(kRows);
    return kTable;
}

StreamsDataDynlib::StreamsDataDynlib() : StreamsData(Table()) { Reset(); }

// The constructor calls this too, and there virtual dispatch stops at this class.
void StreamsDataDynlib::Reset() {
    SetName("StreamsDataDynlib");
    m_p = Properties();
}
