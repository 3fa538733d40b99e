/*
 * Holds two 32-bit numbers, one unsigned and one signed, which the base class reads and writes as
 * properties through the static table.
 */
#include "streams/records/datastamp.h"

const StreamsPropertyTable& StreamsDataStamp::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::sequence>(Sequence),
        Row::Member<&Properties::state>(TransferState),
    };
    static const StreamsPropertyTable kTable = StreamsPropertyTable::Of<StreamsDataStamp, &StreamsDataStamp::m_p>(kRows);
    return kTable;
}

StreamsDataStamp::StreamsDataStamp() : StreamsData(Table()) { SetName("StreamsDataStamp"); }
