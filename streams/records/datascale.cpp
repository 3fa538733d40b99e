/*
 * Stores a scaler's flags and rectangles and lists them in a static table; the base class gets
 * that table at construction and answers sets and queries through it.
 */
#include "streams/records/datascale.h"

const StreamsPropertyTable& StreamsDataScale::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::keepFieldOrder>(KeepFieldOrder).Flag(),
        Row::Member<&Properties::keepBottomUp>(KeepBottomUp).Flag(),
        Row::Member<&Properties::useSource>(UseSource).Flag(),
        Row::Member<&Properties::source>(Source),
        Row::Member<&Properties::useTarget>(UseTarget).Flag(),
        Row::Member<&Properties::target>(Target),
        Row::Member<&Properties::oneField>(OneField).Flag(),
        Row::Member<&Properties::flag8>(Flag8).Flag(),
    };
    static const StreamsPropertyTable kTable = StreamsPropertyTable::Of<StreamsDataScale, &StreamsDataScale::m_p>(kRows);
    return kTable;
}

StreamsDataScale::StreamsDataScale() : StreamsData(Table()) { SetName("StreamsDataScale"); }

void StreamsDataScale::Reset() {
    SetName("StreamsDataScale");
    // ResetProperties puts all of m_p back to its defaults, so the rectangles are saved before it
    // and written back after, while the flags that enable them do fall to 0.
    const StreamsRect source = m_p.source;
    const StreamsRect target = m_p.target;
    ResetProperties();
    m_p.source = source;
    m_p.target = target;
}
