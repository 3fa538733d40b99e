/*
 * Ties a clip record's numbered properties to the fields of one block, m_p, through a table that
 * is built once and handed to the base class. The two path lists are hooks in that table, so the
 * element accessors here serve them from a single list of pairs and pass other indexes on to the
 * base.
 */
#include "streams/records/dataclip.h"

const StreamsPropertyTable& StreamsDataClip::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::digits>(FrameDigits),
        Row::Member<&Properties::writeVideo>(WriteVideo).Flag(),
        Row::Member<&Properties::writeAudio>(WriteAudio).Flag(),
        Row::Member<&Properties::writeCaptions>(WriteCaptions).Flag(),
        Row::Member<&Properties::written>(WrittenPath),
        // The pairs travel only with a whole-record copy.
        Row::Hook(NodeNames, Kind::Path).NotCopied(),
        Row::Hook(Extensions, Kind::Path).NotCopied(),
        Row::SizeOf<&Properties::pairs>(ExtensionCount).NotCopied(),
        Row::Member<&Properties::overrides>(Overrides),
        Row::Member<&Properties::override1>(OverrideBottomUp).Flag(),
        Row::Member<&Properties::timeBase>(OverrideFrameRate),
        Row::Member<&Properties::fieldOrder>(OverrideFieldOrder),
        Row::Member<&Properties::aspect>(OverridePixelAspect),
    };
    static const StreamsPropertyTable kTable = StreamsPropertyTable::Of<StreamsDataClip, &StreamsDataClip::m_p>(kRows);
    return kTable;
}

// Table() runs before m_p is constructed, so it must stay static and use member pointers, not the
// instance.
StreamsDataClip::StreamsDataClip() : StreamsData(Table()) { SetName("StreamsDataClip"); }

int StreamsDataClip::SetTypePathN(int index, const StreamsPath& value, int n) {
    if (index != NodeNames && index != Extensions) return StreamsData::SetTypePathN(index, value, n);
    // Either property grows the shared list: writing extension 4 to a list of 2 makes 5 pairs, and
    // pair 4 has an empty class name until property 6 sets it.
    const int rc = m_p.pairs.Ensure(n);
    if (rc != STREAMS_OK) return rc;
    (index == NodeNames ? m_p.pairs[n].className : m_p.pairs[n].extension) = value;
    return STREAMS_OK;
}

int StreamsDataClip::QueryTypePathN(int index, StreamsPath& value, int n) {
    if (index != NodeNames && index != Extensions) return StreamsData::QueryTypePathN(index, value, n);
    // Fails before value is assigned, so the caller's path stays as it was.
    const int rc = m_p.pairs.Check(n);
    if (rc != STREAMS_OK) return rc;
    value = index == NodeNames ? m_p.pairs[n].className : m_p.pairs[n].extension;
    return STREAMS_OK;
}
