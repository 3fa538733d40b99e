/*
 * Describes six deck and card settings to the base class through a static property table, and
 * overrides no accessor, so reads, writes and copies all run on the base class's own handling.
 */
#include "streams/records/dataprotocolsetting.h"

const StreamsPropertyTable& StreamsDataProtocolSetting::Table() {
    using Row = StreamsPropertyRow<Properties>;
    // A further setting needs an enum index, a member in Properties and a row here.
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::deckTimeBase>(DeckTimeBase),
        Row::Member<&Properties::dropFrame>(DropFrame).Flag(),
        Row::Member<&Properties::useClipRate>(UseClipRate).Flag(),
        Row::Member<&Properties::cardTimeBase>(CardTimeBase),
        Row::Member<&Properties::timecodeType>(TimecodeType),
        Row::Member<&Properties::timecodeSource>(TimecodeSource),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataProtocolSetting, &StreamsDataProtocolSetting::m_p>(kRows);
    return kTable;
}

StreamsDataProtocolSetting::StreamsDataProtocolSetting() : StreamsData(Table()) {
    SetName("StreamsDataProtocolSetting");
}
