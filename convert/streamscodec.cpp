/*
 * Sorts records by type and sends each to the code that handles it: media and feature records to
 * the two members, control records to the dialogs, and image pairs through Do to Encode or Decode.
 * The conversions and dialogs here only refuse, so a codec node overrides those it supports. Apart
 * from that flow, BuildImageDescription lays out a block of fixed offsets for compressed frames,
 * and GetImageDescriptionSize asks it for the length.
 */
#include "convert/streamscodec.h"

#include "streams/records/datacontrol.h"
#include "streams/records/datavideoimage.h"
#include "streams/values/fourcc.h"
#include "system/byteorder.h"

#include <cstring>

namespace {

// memcpy lets the buffer sit at any alignment, and the T named at each call fixes the field's
// width: PutHost<int16_t> writes 2 bytes even for an int literal.
template <class T>
void PutHost(uint8_t* at, T value) {
    std::memcpy(at, &value, sizeof value);
}

}  // namespace

StreamsCodec::StreamsCodec() { SetName("StreamsCodec"); }

int StreamsCodec::Query(StreamsData* record) {
    if (IsRecord(record, "StreamsDataMedia")) return m_media.Query(record);
    if (IsRecord(record, "StreamsDataCodecFeatures")) return m_features.Query(record);
    return StreamsLib::Query(record);
}

// Feature records can be queried but not set here; they go on to the base.
int StreamsCodec::Set(StreamsData* record) {
    if (IsRecord(record, "StreamsDataMedia")) return m_media.Set(record);
    return StreamsLib::Set(record);
}

int StreamsCodec::Read(StreamsData*) { return STREAMS_NOT_SUPPORTED; }

int StreamsCodec::Write(StreamsData* record) {
    if (!IsRecord(record, "StreamsDataControl")) return StreamsLib::Write(record);
    using Control = StreamsDataControl;
    const int64_t command = record->GetType64(Control::Command);
    if (command != kCommandConfigure && command != kCommandAbout) return STREAMS_NOT_SUPPORTED;
    // The codec's number travels as the second argument, the parent window
    // in the place of the speed.
    return ShowDialog(record->GetType64(Control::Limit), record->GetType64(Control::Speed),
                      command == kCommandConfigure);
}

int StreamsCodec::Do(StreamsData* source, StreamsData* target) {
    if (!IsRecord(source, "StreamsDataVideoImage") || !IsRecord(target, "StreamsDataVideoImage")) {
        return STREAMS_NOT_SUPPORTED;
    }
    using Image = StreamsDataVideoImage;
    const bool encode = StreamsFourcc(uint32_t(source->GetType64(Image::PixelFormat))).GetKind() == kFourccKindVideo;
    const int rc = encode ? Encode(source, target) : Decode(source, target);
    // A refused or failed conversion leaves before any property is copied.
    if (rc != STREAMS_OK) return rc;

    static const int kCarried[] = {Image::Width,       Image::Height,      Image::Frame,    Image::Timecode,
                                   Image::FrameRate,   Image::PixelAspect, Image::BottomUp, Image::FieldOrder,
                                   Image::CaptureTime, Image::DropFrame};
    // The pixel format is not in the list, so this loop leaves the target's own in place.
    for (int index : kCarried) target->CopyPropertyFrom(source, index);
    target->SetTypeRect(Image::PixelAspect, source->GetTypeRect(Image::PixelAspect));
    // A compressed frame has no row stride.
    if (encode) target->SetType64(Image::RowBytes, 0);
    return STREAMS_OK;
}

int StreamsCodec::Encode(StreamsData*, StreamsData*) { return STREAMS_NOT_SUPPORTED; }
int StreamsCodec::Decode(StreamsData*, StreamsData*) { return STREAMS_NOT_SUPPORTED; }
int StreamsCodec::Configure(int64_t, int64_t) { return STREAMS_NOT_SUPPORTED; }
int StreamsCodec::About(int64_t, int64_t) { return STREAMS_NOT_SUPPORTED; }

int StreamsCodec::ShowDialog(int64_t codec, int64_t window, bool configure) {
    return configure ? Configure(codec, window) : About(codec, window);
}

// A null buffer makes the builder answer before it looks at the other arguments, so zeros will do.
int StreamsCodec::GetImageDescriptionSize(bool terminator) {
    return BuildImageDescription(nullptr, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, terminator);
}

int StreamsCodec::BuildImageDescription(uint8_t* buffer, int32_t size, uint32_t vendor, const char* name,
                                        uint32_t codecType, int32_t width, int32_t height, uint32_t hSpacing,
                                        uint32_t vSpacing, int32_t fieldMode, uint32_t temporalQuality,
                                        uint32_t spatialQuality, int16_t depth, bool terminator) {
    const int length = terminator ? kImageDescriptionSizeTerminated : kImageDescriptionSize;
    if (!buffer) return length;
    if (size < length) return 0;

    // Bytes 8 to 15 and 44 to 47, the unused end of the name field and the terminator are not
    // written below and rely on this.
    std::memset(buffer, 0, size_t(length));
    // The caller's size is stored even when it exceeds length; bytes past length stay untouched.
    PutHost<int32_t>(buffer + 0, size);
    PutHost<uint32_t>(buffer + 4, codecType);
    PutHost<int16_t>(buffer + 16, 1);  // version
    PutHost<int16_t>(buffer + 18, 1);  // revision level
    PutHost<uint32_t>(buffer + 20, vendor);
    PutHost<uint32_t>(buffer + 24, temporalQuality);
    PutHost<uint32_t>(buffer + 28, spatialQuality);
    PutHost<uint16_t>(buffer + 32, uint16_t(width));
    PutHost<uint16_t>(buffer + 34, uint16_t(height));
    PutHost<uint32_t>(buffer + 36, 0x00480000);  // 72 dots per inch
    PutHost<uint32_t>(buffer + 40, 0x00480000);
    PutHost<int16_t>(buffer + 48, 1);  // frame count
    const size_t nameLength = name ? std::strlen(name) : 0;
    // The length byte at 50 and up to 31 characters from 51 end at byte 81, just before the depth
    // at 82.
    if (nameLength <= size_t(kMaxCompressorName)) {
        buffer[50] = uint8_t(nameLength);
        if (nameLength) std::memcpy(buffer + 51, name, nameLength);
    }
    PutHost<int16_t>(buffer + 82, depth);
    PutHost<int16_t>(buffer + 84, -1);  // no colour table

    // Each atom starts with its own size: 86 + 16 = 102 begins the second, and 102 + 10 = 112 is
    // the unterminated length.
    StoreBe32(buffer + 86, 16);
    std::memcpy(buffer + 90, "pasp", 4);
    StoreBe32(buffer + 94, hSpacing);
    StoreBe32(buffer + 98, vSpacing);
    StoreBe32(buffer + 102, 10);
    std::memcpy(buffer + 106, "fiel", 4);
    // Mode 1 gives the bytes 2 and 6, mode 2 gives 2 and 1, any other value 1 and 0.
    const bool interlaced = fieldMode == 1 || fieldMode == 2;
    buffer[110] = interlaced ? 2 : 1;
    // The ordering byte names the field shown first, as other programs
    // read it: 1 the upper, 6 the lower (the movie writer writes the same).
    buffer[111] = fieldMode == 1 ? 6 : fieldMode == 2 ? 1 : 0;
    // The terminator, when asked, is already zero.
    return length;
}
