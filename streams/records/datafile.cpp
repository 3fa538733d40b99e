/*
 * Ties the properties of a file request to the fields of m_p through one table shared by all
 * instances; the constructor hands it to StreamsData, whose general accessors do the rest, as no
 * accessor is overridden here.
 */
#include "streams/records/datafile.h"

const StreamsPropertyTable& StreamsDataFile::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::path>(Path),
        Row::Member<&Properties::write>(Write).Flag(),
        Row::Member<&Properties::read>(Read).Flag(),
        Row::Member<&Properties::created>(Created),
        Row::Member<&Properties::modified>(Modified),
        Row::Member<&Properties::size>(Size),
        Row::Member<&Properties::deleteOnClose>(DeleteOnClose).Flag(),
        Row::Member<&Properties::flag8>(Flag8).Flag(),
        Row::Member<&Properties::value9>(Value9),
        Row::Member<&Properties::unbuffered>(Unbuffered).Flag(),
    };
    // Built on the first call, so a record constructed during static initialization still finds it
    // complete.
    static const StreamsPropertyTable kTable = StreamsPropertyTable::Of<StreamsDataFile, &StreamsDataFile::m_p>(kRows);
    return kTable;
}

StreamsDataFile::StreamsDataFile() : StreamsData(Table()) { SetName("StreamsDataFile"); }

void StreamsDataFile::Reset() { ResetProperties(); }
