/*
 * Keeps one picture and its side data and describes both through numbered properties. Plain values
 * sit in m_p and are served by the base class from the table; the Hook rows are views of the
 * raster or of the two buffers and are handled by the overrides. The picture's address is the
 * aligned block start plus an offset, so the size has to be set before the offset. Stamp empties
 * the record for reuse, and Copy duplicates it whole.
 */
#include "streams/records/datavideoimage.h"

#include "streams/core/propertyrules.h"

#include <cstring>

const StreamsPropertyTable& StreamsDataVideoImage::Table() {
    using Row = StreamsPropertyRow<Properties>;
    static const StreamsProperty kRows[] = {
        // Views of the raster.
        Row::Hook(Width, Kind::Value64),
        Row::Hook(Height, Kind::Value64),
        Row::Member<&Properties::raster>(Raster),
        Row::Member<&Properties::fourcc>(PixelFormat),
        Row::Member<&Properties::rowBytes>(RowBytes),
        Row::Member<&Properties::frame>(Frame),
        Row::Member<&Properties::bottomUp>(BottomUp).Flag(),
        // The picture's address (read only); copying it copies the bytes.
        Row::Hook(Picture, Kind::Value64),
        Row::Member<&Properties::timeBase>(FrameRate),
        Row::Hook(Size, Kind::Value64),
        Row::Member<&Properties::fieldOrder>(FieldOrder).InRange(0, 2),
        Row::Member<&Properties::timecode>(Timecode),
        Row::Member<&Properties::value13>(Value13),
        Row::Member<&Properties::value14>(Value14),
        Row::Hook(SideDataSize, Kind::Value64),
        Row::Hook(SideData, Kind::Value64),
        Row::Member<&Properties::aspect>(PixelAspect),
        Row::Member<&Properties::captureTime>(CaptureTime),
        Row::Member<&Properties::ancillaryLines>(VancLines),
        Row::Member<&Properties::dropFrame>(DropFrame).Flag(),
        // Copied with the picture (8).
        Row::Hook(BlockStart, Kind::Value64).CopiedAsNothing(),
        Row::Hook(PictureOffset, Kind::Value64),
        Row::Hook(Capacity, Kind::Value64),
    };
    static const StreamsPropertyTable kTable =
        StreamsPropertyTable::Of<StreamsDataVideoImage, &StreamsDataVideoImage::m_p>(kRows).Request(Frame);
    return kTable;
}

StreamsDataVideoImage::StreamsDataVideoImage() : StreamsData(Table()) { SetName("StreamsDataVideoImage"); }

uint8_t* StreamsDataVideoImage::GetPicture() const {
    // The size decides, not the block: after Stamp the block may still be allocated, and its old
    // bytes must not show as a picture.
    if (m_picture.GetSize() == 0) return nullptr;
    return m_picture.GetAligned() + m_p.offset;
}

int StreamsDataVideoImage::SizePicture(int64_t size) {
    if (size < 0 || size > kMaxPictureSize) return STREAMS_NO_ROOM;
    // An offset into the old picture could lie beyond the end of a smaller new one, so each
    // accepted size starts again at 0.
    m_p.offset = 0;
    // A size of 1000000 needs a capacity of 1000000 + 2 x 4096 = 1008192. A block that large is
    // reused; a smaller one is freed and its bytes are lost.
    return m_picture.SetSize(size, kPictureAlignment) ? STREAMS_OK : STREAMS_NO_ROOM;
}

int StreamsDataVideoImage::SizeSideData(int64_t size) {
    if (size < 0 || size > kMaxSideDataSize) return STREAMS_NO_ROOM;
    // No alignment is passed, so m_side stays at 1 and its aligned start is the block start.
    return m_side.SetSize(size) ? STREAMS_OK : STREAMS_NO_ROOM;
}

int StreamsDataVideoImage::SetType64(int index, int64_t value) {
    switch (index) {
    case Width: m_p.raster.SetHorizontal(int32_t(0), StreamsLow32(value)); return STREAMS_OK;
    case Height: m_p.raster.SetVertical(int32_t(0), StreamsLow32(value)); return STREAMS_OK;
    case Size: return SizePicture(value);
    case SideDataSize: return SizeSideData(value);
    // While the size is 0 the only offset accepted is 0. With a size of 1000, 54 and 1000 are
    // stored, but 1001 stores 0.
    case PictureOffset:
        // The picture must lie inside the block: from the aligned start up
        // to the end of the picture bytes.
        return StreamsStoreInRange<int64_t>(m_p.offset, value, 0, m_picture.GetSize(), 0);
    default: return StreamsData::SetType64(index, value);  // the addresses and the capacity are read only
    }
}

int StreamsDataVideoImage::QueryType64(int index, int64_t& value) {
    switch (index) {
    case Width: value = m_p.raster.GetWidth(); return STREAMS_OK;
    case Height: value = m_p.raster.GetHeight(); return STREAMS_OK;
    case Picture: value = StreamsPointerValue(GetPicture()); return STREAMS_OK;
    case Size: value = m_picture.GetSize(); return STREAMS_OK;
    case SideDataSize: value = m_side.GetSize(); return STREAMS_OK;
    case SideData: value = m_side.GetSize() ? StreamsPointerValue(m_side.GetAligned()) : 0; return STREAMS_OK;
    case BlockStart: value = m_picture.GetSize() ? StreamsPointerValue(m_picture.GetAligned()) : 0; return STREAMS_OK;
    case PictureOffset: value = m_p.offset; return STREAMS_OK;
    case Capacity: value = m_picture.GetCapacity(); return STREAMS_OK;
    default: return StreamsData::QueryType64(index, value);
    }
}

int StreamsDataVideoImage::CopyProperty(StreamsData* source, StreamsData* destination, int index) {
    switch (index) {
    case Picture: {
        // The whole block from the aligned start, then the offset: the copy's
        // picture address then shows the same bytes as the source's,
        // whichever order the properties are copied in.
        const int rc = CopyPropertyBytes(source, destination, Size, BlockStart);
        if (rc != STREAMS_OK) return rc;
        // The offset goes last: setting Size puts it back to 0, and its range check needs the new
        // size.
        return CopyPropertyOfKind(source, destination, PictureOffset, Kind::Value64);
    }
    case SideData: return CopyPropertyBytes(source, destination, SideDataSize, SideData);
    default: return StreamsData::CopyProperty(source, destination, index);
    }
}

int StreamsDataVideoImage::Stamp() {
    StampOnly();
    // The sizes live in the buffers, not in m_p, so they are cleared separately below.
    ResetProperties();
    // Size 0, blocks kept: the next picture of the same size allocates nothing.
    m_picture.SetSize(0, kPictureAlignment);
    m_side.SetSize(0);
    return STREAMS_OK;
}

int StreamsDataVideoImage::Copy(StreamsData* source, StreamsData* destination) {
    return CopyRecord<StreamsDataVideoImage>(source, destination, [](const StreamsDataVideoImage& s, StreamsDataVideoImage& d) {
        const int64_t size = s.m_picture.GetSize();
        if (!d.m_picture.SetSize(size, kPictureAlignment) || !d.m_side.CopyContents(s.m_side)) return STREAMS_NO_ROOM;
        // The copy runs between the aligned starts, as each block has its own padding in front. At
        // size 0 either start may be null, so memcpy is skipped.
        if (size > 0) std::memcpy(d.m_picture.GetAligned(), s.m_picture.GetAligned(), size_t(size));
        // Assigned only once both buffers have their room. This carries the offset directly,
        // without the setter, so GetPicture on the copy points at the matching byte.
        d.m_p = s.m_p;
        return STREAMS_OK;
    });
}
