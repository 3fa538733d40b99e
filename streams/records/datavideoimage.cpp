#include "streams/records/datavideoimage.h"

#include "streams/core/propertyrules.h"

#include <cstring>

namespace {

constexpr int kLastProperty = 23;

}  // namespace

StreamsDataVideoImage::StreamsDataVideoImage() { SetName("StreamsDataVideoImage"); }

uint8_t* StreamsDataVideoImage::GetPicture() const {
    if (m_picture.GetSize() == 0) return nullptr;
    return m_picture.GetAligned() + m_p.offset;
}

int StreamsDataVideoImage::SizePicture(int64_t size) {
    if (size < 0 || size > kMaxPictureSize) return STREAMS_NO_ROOM;
    m_p.offset = 0;
    return m_picture.SetSize(size, kPictureAlignment) ? STREAMS_OK : STREAMS_NO_ROOM;
}

int StreamsDataVideoImage::SizeSideData(int64_t size) {
    if (size < 0 || size > kMaxSideDataSize) return STREAMS_NO_ROOM;
    return m_side.SetSize(size) ? STREAMS_OK : STREAMS_NO_ROOM;
}

int StreamsDataVideoImage::SetTypeRect(int index, const StreamsRect& value) {
    switch (index) {
    case 3: m_p.raster = value; return STREAMS_OK;
    case 17: m_p.aspect = value; return STREAMS_OK;
    default: return StreamsData::SetTypeRect(index, value);
    }
}

int StreamsDataVideoImage::QueryTypeRect(int index, StreamsRect& value) {
    switch (index) {
    case 3: value = m_p.raster; return STREAMS_OK;
    case 17: value = m_p.aspect; return STREAMS_OK;
    default: return StreamsData::QueryTypeRect(index, value);
    }
}

int StreamsDataVideoImage::SetTypeTimeBase(int index, const QOVTimeBase& value) {
    if (index != 9) return StreamsData::SetTypeTimeBase(index, value);
    m_p.timeBase = value;
    return STREAMS_OK;
}

int StreamsDataVideoImage::QueryTypeTimeBase(int index, QOVTimeBase& value) {
    if (index != 9) return StreamsData::QueryTypeTimeBase(index, value);
    value = m_p.timeBase;
    return STREAMS_OK;
}

int StreamsDataVideoImage::SetType64(int index, int64_t value) {
    switch (index) {
    case 1: m_p.raster.SetHorizontal(int32_t(0), StreamsLow32(value)); return STREAMS_OK;
    case 2: m_p.raster.SetVertical(int32_t(0), StreamsLow32(value)); return STREAMS_OK;
    case 4: m_p.fourcc.Set(StreamsLow32Unsigned(value)); return STREAMS_OK;
    case 5: m_p.rowBytes = StreamsLow32(value); return STREAMS_OK;
    case 6: m_p.frame = value; return STREAMS_OK;
    case 7: m_p.bottomUp = StreamsFlag(value); return STREAMS_OK;
    case 10: return SizePicture(value);
    case 11: return StreamsStoreInRange<int32_t>(m_p.fieldOrder, value, 0, 2, 0);
    case 12: m_p.timecode = value; return STREAMS_OK;
    case 13: m_p.value13 = StreamsLow32(value); return STREAMS_OK;
    case 14: m_p.value14 = value; return STREAMS_OK;
    case 15: return SizeSideData(value);
    case 18: m_p.captureTime = value; return STREAMS_OK;
    case 19: m_p.ancillaryLines = StreamsLow32Unsigned(value); return STREAMS_OK;
    case 20: m_p.dropFrame = StreamsFlag(value); return STREAMS_OK;
    case 22:
        // The picture must lie inside the block: from the aligned start up
        // to the end of the picture bytes.
        return StreamsStoreInRange<int64_t>(m_p.offset, value, 0, m_picture.GetSize(), 0);
    default: return StreamsData::SetType64(index, value);  // 8, 16, 21, 23 are read only
    }
}

int StreamsDataVideoImage::QueryType64(int index, int64_t& value) {
    const bool hasPicture = m_picture.GetSize() != 0;
    switch (index) {
    case 1: value = m_p.raster.GetWidth(); return STREAMS_OK;
    case 2: value = m_p.raster.GetHeight(); return STREAMS_OK;
    case 4: value = m_p.fourcc.GetFourcc(); return STREAMS_OK;
    case 5: value = m_p.rowBytes; return STREAMS_OK;
    case 6: value = m_p.frame; return STREAMS_OK;
    case 7: value = m_p.bottomUp; return STREAMS_OK;
    case 8: value = StreamsPointerValue(GetPicture()); return STREAMS_OK;
    case 10: value = m_picture.GetSize(); return STREAMS_OK;
    case 11: value = m_p.fieldOrder; return STREAMS_OK;
    case 12: value = m_p.timecode; return STREAMS_OK;
    case 13: value = m_p.value13; return STREAMS_OK;
    case 14: value = m_p.value14; return STREAMS_OK;
    case 15: value = m_side.GetSize(); return STREAMS_OK;
    case 16: value = m_side.GetSize() ? StreamsPointerValue(m_side.GetAligned()) : 0; return STREAMS_OK;
    case 18: value = m_p.captureTime; return STREAMS_OK;
    case 19: value = m_p.ancillaryLines; return STREAMS_OK;
    case 20: value = m_p.dropFrame; return STREAMS_OK;
    case 21: value = hasPicture ? StreamsPointerValue(m_picture.GetAligned()) : 0; return STREAMS_OK;
    case 22: value = m_p.offset; return STREAMS_OK;
    case 23: value = m_picture.GetCapacity(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataVideoImage::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    if (!source || !destination) return STREAMS_NOT_SUPPORTED;
    switch (index) {
    case 3:
    case 17: return CopyPropertyOfKind(source, destination, index, Kind::Rect);
    case 9: return CopyPropertyOfKind(source, destination, index, Kind::TimeBase);
    case 8: {
        // The whole block from the aligned start, then the offset: the copy's
        // picture address then shows the same bytes as the source's,
        // whichever order the properties are copied in.
        const int rc = CopyPropertyBytes(source, destination, 10, 21);
        if (rc != STREAMS_OK) return rc;
        return CopyPropertyOfKind(source, destination, 22, Kind::Value64);
    }
    case 16: return CopyPropertyBytes(source, destination, 15, 16);
    case 21: return STREAMS_OK;
    default:
        if (index >= 1 && index <= kLastProperty) return CopyPropertyOfKind(source, destination, index, Kind::Value64);
        return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataVideoImage::CopyProperties(StreamsData* source, StreamsData* destination) {
    return CopyPropertiesUpTo(source, destination, kLastProperty);
}

int StreamsDataVideoImage::CopyRequest(StreamsData* source, StreamsData* destination) {
    return CopyPropertyOfKind(source, destination, 6, Kind::Value64);
}

int StreamsDataVideoImage::Stamp() {
    StampOnly();
    m_p = Properties();
    // Size 0, blocks kept: the next picture of the same size allocates nothing.
    m_picture.SetSize(0, kPictureAlignment);
    m_side.SetSize(0);
    return STREAMS_OK;
}

int StreamsDataVideoImage::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataVideoImage>(source, destination, [](const StreamsDataVideoImage& s, StreamsDataVideoImage& d) {
        const int64_t size = s.m_picture.GetSize();
        if (!d.m_picture.SetSize(size, kPictureAlignment) || !d.m_side.CopyContents(s.m_side)) return STREAMS_NO_ROOM;
        if (size > 0) std::memcpy(d.m_picture.GetAligned(), s.m_picture.GetAligned(), size_t(size));
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
