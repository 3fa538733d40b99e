/*
 * Keeps a card index and a baud rate as table-driven properties, with an assignment that carries
 * the values and the time stamp.
 */
#include "streams/records/dataserial.h"

const StreamsPropertyTable& StreamsDataSerial::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::card>(Card),
        Row::Member<&Properties::baudRate>(BaudRate),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataSerial, &StreamsDataSerial::m_p>(kRows);
    return kTable;
}

StreamsDataSerial::StreamsDataSerial() : StreamsData(Table()) { SetName("StreamsDataSerial"); }

// The base class's assignment is not called, so the destination keeps its own name.
StreamsDataSerial& StreamsDataSerial::operator=(const StreamsDataSerial& other) {
    m_timeStamp = other.m_timeStamp;
    m_p = other.m_p;
    return *this;
}

void StreamsDataSerial::Reset() { ResetProperties(); }
