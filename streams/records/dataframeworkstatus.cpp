/*
 * Publishes an engine's counters and state as numbered properties for a poller. Access goes
 * through the table handed to StreamsData, which is marked to report stores that change nothing;
 * the class itself adds only Stamp, which returns the record to its defaults.
 */
#include "streams/records/dataframeworkstatus.h"

// Counter property n lives in counters[n - 1], so ReadErrors, 5, is element 4; likewise 11 to 13
// are values[0] to values[2]. Number 14 has no row.
const StreamsPropertyTable& StreamsDataFrameworkStatus::Table() {
    using Row = StreamsPropertyRow<Properties>;
    // Property 0 is the current frame here, not the time stamp.
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::frame>(CurrentFrame),
        Row::Element<&Properties::counters, 0>(Drops),
        Row::Element<&Properties::counters, 1>(Counter2),
        Row::Element<&Properties::counters, 2>(Counter3),
        Row::Element<&Properties::counters, 3>(Counter4),
        Row::Element<&Properties::counters, 4>(ReadErrors),
        Row::Element<&Properties::counters, 5>(Counter6),
        Row::Element<&Properties::counters, 6>(Counter7),
        Row::Element<&Properties::counters, 7>(FramesWritten),
        Row::Member<&Properties::state>(State),
        Row::Member<&Properties::flag10>(Flag10).Flag(),
        Row::Element<&Properties::values, 0>(WriteError),
        Row::Element<&Properties::values, 1>(SoundError),
        Row::Element<&Properties::values, 2>(RecordingEnd),
        Row::Member<&Properties::value15>(FirstTimecode),
    };
    // A status poller learns from STREAMS_UNCHANGED that nothing moved.
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataFrameworkStatus, &StreamsDataFrameworkStatus::m_p>(kRows).ReportsUnchanged();
    return kTable;
}

StreamsDataFrameworkStatus::StreamsDataFrameworkStatus() : StreamsData(Table()) {
    SetName("StreamsDataFrameworkStatus");
}

// The defaults are not all 0: state goes back to 1 and value15 to -1. The last result is cleared
// too, so an earlier failure does not outlive the reset.
int StreamsDataFrameworkStatus::Stamp() {
    ResetProperties();
    SetLastResult(STREAMS_OK);
    return STREAMS_OK;
}
