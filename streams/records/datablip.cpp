#include "streams/records/datablip.h"

#include "streams/core/propertyrules.h"
#include "system/debugprint.h"


namespace {

constexpr int kLastProperty = 11;

}  // namespace

StreamsDataBlip::StreamsDataBlip() { SetName("StreamsDataBlip"); }

StreamsDataBlip::StreamsDataBlip(const StreamsDataBlip& other) : StreamsDataBlip() { CopyBlock(other); }

void StreamsDataBlip::CopyBlock(const StreamsDataBlip& other) {
    m_samples.CopyContents(other.m_samples);
    m_audio = other.m_audio;
    m_timeBase = other.m_timeBase;
    m_position = other.m_position;
}

int StreamsDataBlip::SetTypeAudioBase(int index, const QOVAudioBase& value) {
    if (index != 4) return StreamsData::SetTypeAudioBase(index, value);
    m_audio = value;
    return STREAMS_OK;
}

int StreamsDataBlip::QueryTypeAudioBase(int index, QOVAudioBase& value) {
    if (index != 4) return StreamsData::QueryTypeAudioBase(index, value);
    value = m_audio;
    return STREAMS_OK;
}

int StreamsDataBlip::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    if (index != 5) return StreamsData::SetTypeTimeBase(index, value);
    m_timeBase = value;
    return STREAMS_OK;
}

int StreamsDataBlip::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    if (index != 5) return StreamsData::QueryTypeTimeBase(index, value);
    value = m_timeBase;
    return STREAMS_OK;
}

int StreamsDataBlip::SetType64(int index, int64_t value) {
    switch (index) {
    case 2:
        if (value < 0 || value > kMaxSize) return STREAMS_NO_ROOM;
        return m_samples.SetSize(value) ? STREAMS_OK : STREAMS_NO_ROOM;
    case 3: m_position = value; return STREAMS_OK;
    case 6: m_audio.SetSampleRate(StreamsLow32Unsigned(value)); return STREAMS_OK;
    case 7: m_audio.SetBytesPerSample(StreamsLow32(value)); return STREAMS_OK;
    case 8: m_audio.SetChannels(StreamsLow32(value)); return STREAMS_OK;
    case 9: m_audio.SetBigEndian(StreamsFlag(value)); return STREAMS_OK;
    case 10: m_audio.SetFloat(StreamsFlag(value)); return STREAMS_OK;
    case 11: m_audio.SetSampleFlag(StreamsFlag(value)); return STREAMS_OK;
    default: return StreamsData::SetType64(index, value);  // 1 is read only
    }
}

int StreamsDataBlip::QueryType64(int index, int64_t& value) {
    switch (index) {
    case 1: value = StreamsPointerValue(GetSamples()); return STREAMS_OK;
    case 2: value = m_samples.GetSize(); return STREAMS_OK;
    case 3: value = m_position; return STREAMS_OK;
    case 6: value = m_audio.GetSampleRate(); return STREAMS_OK;
    case 7: value = StreamsLow32Unsigned(m_audio.GetBytesPerSample()); return STREAMS_OK;
    case 8: value = StreamsLow32Unsigned(m_audio.GetChannels()); return STREAMS_OK;
    case 9: value = m_audio.GetBigEndian(); return STREAMS_OK;
    case 10: value = m_audio.GetFloat(); return STREAMS_OK;
    case 11: value = m_audio.GetSampleFlag(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataBlip::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    switch (index) {
    case 1: return CopyPropertyBytes(source, destination, 2, 1);
    case 2:
    case 3: return CopyPropertyOfKind(source, destination, index, Kind::Value64);
    case 4: return CopyPropertyOfKind(source, destination, index, Kind::AudioBase);
    case 5: return CopyPropertyOfKind(source, destination, index, Kind::TimeBase);
    default: return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataBlip::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataBlip::CopyRequest(StreamsData* source, StreamsData* destination) {
    return CopyPropertyOfKind(source, destination, 3, Kind::Value64);
}

int StreamsDataBlip::Stamp() {
    StampOnly();
    m_samples.Allocate(0);
    m_audio = QOVAudioBase();
    m_timeBase = QOVTimeBase();
    m_position = 0;
    return STREAMS_OK;
}

int StreamsDataBlip::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataBlip>(source, destination, [](const StreamsDataBlip& s, StreamsDataBlip& d) {
        d.CopyBlock(s);
        return d.m_samples.GetSize() == s.m_samples.GetSize() ? STREAMS_OK : STREAMS_NO_ROOM;
    });
}

void StreamsDataBlip::Dump(const char* tag) const {
    QOVDebugPrint("StreamsDataBlip tag=%s Buffer=%p size=%d actualSize=%d\n", tag ? tag : "",
                  static_cast<void*>(m_samples.GetData()), int(m_samples.GetSize()), int(m_samples.GetCapacity()));
}
