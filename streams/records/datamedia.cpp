/*
 * Describes one clip or stream by keeping raster, formats, rates and texts in m_p and exposing
 * them through a property table. Width, height and sample rate are not stored separately: the
 * overrides of SetType64 and QueryType64 work them out from raster and audio and pass every other
 * index to StreamsData. Copy construction and assignment carry the properties and the time stamp.
 */
#include "streams/records/datamedia.h"

#include "streams/core/propertyrules.h"

namespace {

// A raster edge is a 32-bit value: a width or height beyond it cannot be
// kept.
constexpr int64_t kMaxExtent = INT32_MAX;

}  // namespace

const StreamsPropertyTable& StreamsDataMedia::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        Row::Member<&Properties::raster>(Raster),
        Row::Member<&Properties::videoFormat>(VideoFormat),
        Row::Member<&Properties::rowBytes>(RowBytes).InRange(0, INT64_MAX),
        Row::Member<&Properties::audioFormat>(AudioFormat),
        Row::Member<&Properties::frames>(Frames).InRange(0, INT64_MAX),
        Row::Member<&Properties::timeBase>(FrameRate),
        Row::Member<&Properties::audio>(Audio),
        Row::Member<&Properties::aspect>(PixelAspect),
        Row::Member<&Properties::fieldOrder>(FieldOrder).InRange(0, 2),
        Row::Member<&Properties::timecode>(Timecode),
        Row::Member<&Properties::metadata>(Metadata),
        Row::Member<&Properties::created>(CreationTime),
        // Views of the raster: copying them after it would move a raster
        // that does not start at 0, 0.
        Row::Hook(Width, Kind::Value64).NotInWholeCopy(),
        Row::Hook(Height, Kind::Value64).NotInWholeCopy(),
        Row::Hook(SampleRate, Kind::Value64),
        Row::Member<&Properties::flag16>(Flag16).Flag(),
        Row::Member<&Properties::audioSamples>(AudioSamples),
        Row::Member<&Properties::value18>(Value18),
        Row::Member<&Properties::value19>(Value19),
        Row::Member<&Properties::captions>(Captions).Flag(),
        Row::Member<&Properties::dropFrame>(DropFrame).Flag(),
    };
    static const StreamsPropertyTable kTable = StreamsPropertyTable::Of<StreamsDataMedia, &StreamsDataMedia::m_p>(kRows);
    return kTable;
}

StreamsDataMedia::StreamsDataMedia() : StreamsData(Table()) { SetName("StreamsDataMedia"); }

// The base class is built afresh from the table, not copied, so the name and the time stamp have
// to be set by hand.
StreamsDataMedia::StreamsDataMedia(const StreamsDataMedia& other) : StreamsData(Table()), m_p(other.m_p) {
    SetName("StreamsDataMedia");
    m_timeStamp = other.m_timeStamp;
}

StreamsDataMedia& StreamsDataMedia::operator=(const StreamsDataMedia& other) {
    m_p = other.m_p;
    m_timeStamp = other.m_timeStamp;
    return *this;
}

int StreamsDataMedia::SetType64(int index, int64_t value) {
    switch (index) {
    // The edge is stored whatever the range check answers: 1920 gives 0 to 1920, while -5 leaves
    // width at 0, makes the raster 0 wide and answers 8. A left edge other than 0 is lost: a
    // raster from 100 to 740 that is given width 640 becomes 0 to 640.
    case Width: {
        int64_t width = 0;
        const int rc = StreamsStoreInRange<int64_t>(width, value, 0, kMaxExtent, 0);
        m_p.raster.SetHorizontal(int64_t(0), width);
        return rc;
    }
    case Height: {
        int64_t height = 0;
        const int rc = StreamsStoreInRange<int64_t>(height, value, 0, kMaxExtent, 0);
        m_p.raster.SetVertical(int64_t(0), height);
        return rc;
    }
    // Only the low 32 bits count, so 4295015296 (2^32 + 48000) sets 48000, and no value is
    // refused.
    case SampleRate: m_p.audio.SetSampleRate(StreamsLow32Unsigned(value)); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);
    }
}

int StreamsDataMedia::QueryType64(int index, int64_t& value) {
    switch (index) {
    case Width: value = m_p.raster.GetWidth(); return STREAMS_OK;
    case Height: value = m_p.raster.GetHeight(); return STREAMS_OK;
    case SampleRate: value = m_p.audio.GetSampleRate(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}
