/*
 * Holds a device's name, flags, audio format and two lists of 32-bit numbers as indexed
 * properties. Single fields are served by the table handed to the base class, while list elements
 * pass through the two overrides here. The list counts are taken from the lists, so setting
 * elements is what raises them.
 */
#include "streams/records/datadevicefeatures.h"

#include "streams/core/propertyrules.h"

const StreamsPropertyTable& StreamsDataDeviceFeatures::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::name>(Name),
        Row::CountOf<&Properties::pixelFormats>(PixelFormatCount),
        Row::Hook(PixelFormats, Kind::Value64),
        Row::CountOf<&Properties::videoFormats>(VideoFormatCount),
        Row::Hook(VideoFormats, Kind::Value64),
        Row::Member<&Properties::flags>(Capabilities),
        Row::Member<&Properties::audio>(Audio),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataDeviceFeatures, &StreamsDataDeviceFeatures::m_p>(kRows).CopiedOnlyWhole();
    return kTable;
}

StreamsDataDeviceFeatures::StreamsDataDeviceFeatures() : StreamsData(Table()) { Reset(); }

// Also sets the record name again, so a record renamed since construction gets it back.
void StreamsDataDeviceFeatures::Reset() {
    SetName("StreamsDataDeviceFeatures");
    ResetProperties();
}

int StreamsDataDeviceFeatures::SetType64N(int index, int64_t value, int n) {
    switch (index) {
    case PixelFormats: return m_p.pixelFormats.Set(n, StreamsLow32(value));
    case VideoFormats: return m_p.videoFormats.Set(n, StreamsLow32(value));
    default: return StreamsData::SetType64N(index, value, n);
    }
}

int StreamsDataDeviceFeatures::QueryType64N(int index, int64_t& value, int n) {
    const StreamsPropertyList<int32_t>* list = nullptr;
    switch (index) {
    case PixelFormats: list = &m_p.pixelFormats; break;
    case VideoFormats: list = &m_p.videoFormats; break;
    default: return StreamsData::QueryType64N(index, value, n);
    }
    int32_t element = 0;
    // Past the end the output stays as it was: callers preset it.
    if (list->Get(n, element) == STREAMS_OK) value = element;
    return STREAMS_OK;
}
