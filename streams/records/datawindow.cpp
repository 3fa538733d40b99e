/*
 * Carries a window's address, its size and some further numbers as properties. No setter or query
 * is overridden, so the base class serves them from the table; only property 7 is reduced to 0 or
 * 1 when set.
 */
#include "streams/records/datawindow.h"

const StreamsPropertyTable& StreamsDataWindow::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::window>(Window),
        Row::Member<&Properties::width>(Width),
        Row::Member<&Properties::height>(Height),
        Row::Member<&Properties::value4>(Value4),
        Row::Member<&Properties::value5>(Value5),
        Row::Member<&Properties::value6>(Value6),
        Row::Member<&Properties::flag7>(Flag7).Flag(),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataWindow, &StreamsDataWindow::m_p>(kRows);
    return kTable;
}

StreamsDataWindow::StreamsDataWindow() : StreamsData(Table()) { SetName("StreamsDataWindow"); }
