#include "streams/records/datawindow.h"

#include "streams/core/propertyrules.h"

namespace {

constexpr int kLastProperty = 7;

}  // namespace

StreamsDataWindow::StreamsDataWindow() { SetName("StreamsDataWindow"); }

int StreamsDataWindow::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: m_p.window = static_cast<intptr_t>(value); return STREAMS_OK;
    case 2: m_p.width = value; return STREAMS_OK;
    case 3: m_p.height = value; return STREAMS_OK;
    case 4: m_p.value4 = value; return STREAMS_OK;
    case 5: m_p.value5 = value; return STREAMS_OK;
    case 6: m_p.value6 = value; return STREAMS_OK;
    case 7: m_p.flag7 = StreamsFlag(value); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataWindow::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = static_cast<int64_t>(m_p.window); return STREAMS_OK;
    case 2: value = m_p.width; return STREAMS_OK;
    case 3: value = m_p.height; return STREAMS_OK;
    case 4: value = m_p.value4; return STREAMS_OK;
    case 5: value = m_p.value5; return STREAMS_OK;
    case 6: value = m_p.value6; return STREAMS_OK;
    case 7: value = m_p.flag7; return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataWindow::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (index >= 1 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataWindow::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataWindow::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataWindow>(source, destination, [](const StreamsDataWindow& s, StreamsDataWindow& d) {
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
