/*
 * Stores a block of audio samples with its format, time base and position. The samples live in a
 * buffer, and the rest sits in a property struct served by the table. Properties 6 to 11 have no
 * storage of their own: setting or querying one goes straight to the audio format, so they cannot
 * disagree with property 4. Copy, the copy constructor and Stamp each handle both the buffer and
 * the struct.
 */
#include "streams/records/datablip.h"

#include "streams/core/propertyrules.h"
#include "system/debugprint.h"

const StreamsPropertyTable& StreamsDataBlip::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        // The samples' address (read only); copying it copies the bytes.
        Row::Hook(Samples, Kind::Value64),
        Row::Hook(Size, Kind::Value64),
        Row::Member<&Properties::position>(Position),
        Row::Member<&Properties::audio>(Audio),
        Row::Member<&Properties::timeBase>(TimeBase),
        // Views of the audio format (4), which carries them.
        Row::Hook(SampleRate, Kind::Value64).NotCopied(),
        Row::Hook(BytesPerSample, Kind::Value64).NotCopied(),
        Row::Hook(Channels, Kind::Value64).NotCopied(),
        Row::Hook(BigEndian, Kind::Value64).NotCopied(),
        Row::Hook(Float, Kind::Value64).NotCopied(),
        Row::Hook(Interleaved, Kind::Value64).NotCopied(),
    };
    // The position is marked as the request, the part of the record that tells a reader which
    // samples are wanted.
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataBlip, &StreamsDataBlip::m_p>(kRows).Request(Position);
    return kTable;
}

StreamsDataBlip::StreamsDataBlip() : StreamsData(Table()) { SetName("StreamsDataBlip"); }

StreamsDataBlip::StreamsDataBlip(const StreamsDataBlip& other) : StreamsDataBlip() { CopyBlock(other); }

void StreamsDataBlip::CopyBlock(const StreamsDataBlip& other) {
    m_samples.CopyContents(other.m_samples);
    m_p = other.m_p;
}

int StreamsDataBlip::SetType64(int index, int64_t value) {
    switch (index) {
    case Size:
        // The limit itself is allowed: 268435456 passes and 268435457 is refused before the buffer
        // is touched.
        if (value < 0 || value > kMaxSize) return STREAMS_NO_ROOM;
        return m_samples.SetSize(value) ? STREAMS_OK : STREAMS_NO_ROOM;
    case SampleRate: m_p.audio.SetSampleRate(StreamsLow32Unsigned(value)); return STREAMS_OK;
    case BytesPerSample: m_p.audio.SetBytesPerSample(StreamsLow32(value)); return STREAMS_OK;
    case Channels: m_p.audio.SetChannels(StreamsLow32(value)); return STREAMS_OK;
    case BigEndian: m_p.audio.SetBigEndian(StreamsFlag(value)); return STREAMS_OK;
    case Float: m_p.audio.SetFloat(StreamsFlag(value)); return STREAMS_OK;
    // The format object keeps the interleaved property as its sample flag, and the query below
    // reads the same flag.
    case Interleaved: m_p.audio.SetSampleFlag(StreamsFlag(value)); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);  // the address is read only
    }
}

int StreamsDataBlip::QueryType64(int index, int64_t& value) {
    switch (index) {
    // GetSamples answers null while the size is 0, so a block that is still allocated but empty
    // shows no address. Since setting a size may move the block, query the address again
    // afterwards.
    case Samples: value = StreamsPointerValue(GetSamples()); return STREAMS_OK;
    case Size: value = m_samples.GetSize(); return STREAMS_OK;
    case SampleRate: value = m_p.audio.GetSampleRate(); return STREAMS_OK;
    // Widened without sign, so a 32-bit -1 in the format would read as 4294967295 and not as -1.
    case BytesPerSample: value = StreamsLow32Unsigned(m_p.audio.GetBytesPerSample()); return STREAMS_OK;
    case Channels: value = StreamsLow32Unsigned(m_p.audio.GetChannels()); return STREAMS_OK;
    case BigEndian: value = m_p.audio.GetBigEndian(); return STREAMS_OK;
    case Float: value = m_p.audio.GetFloat(); return STREAMS_OK;
    case Interleaved: value = m_p.audio.GetSampleFlag(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataBlip::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    // Property 1 is an address inside this record's own buffer, so copying it moves the size and
    // bytes and leaves each record with its own block.
    if (index == Samples) return CopyPropertyBytes(source, destination, Size, Samples);
    return StreamsData::CopyProperty(source, destination, index);
}

int StreamsDataBlip::Stamp() {
    StampOnly();
    // Allocating 0 bytes gives up the block, whereas setting the size to 0 through property 2
    // would keep its capacity.
    m_samples.Allocate(0);
    ResetProperties();
    return STREAMS_OK;
}

int StreamsDataBlip::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataBlip>(source, destination, [](const StreamsDataBlip& s, StreamsDataBlip& d) {
        d.CopyBlock(s);
        // CopyBlock has no result, so a size that differs from the source's is the sign that the
        // samples did not fit. Format, time base and position are already overwritten in that
        // case.
        return d.m_samples.GetSize() == s.m_samples.GetSize() ? STREAMS_OK : STREAMS_NO_ROOM;
    });
}

void StreamsDataBlip::Dump(const char* tag) const {
    // Prints the start of the block, which can differ from the aligned address that property 1
    // gives. A null tag becomes empty text because %s needs a valid string.
    QOVDebugPrint("StreamsDataBlip tag=%s Buffer=%p size=%d actualSize=%d\n", tag ? tag : "",
                  static_cast<void*>(m_samples.GetData()), int(m_samples.GetSize()), int(m_samples.GetCapacity()));
}
