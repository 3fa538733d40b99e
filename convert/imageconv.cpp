/*
 * Checks a source picture's claimed size against its format, carries its frame properties over and
 * rewrites its pixels in the format the target record asks for. Do works on records: it reads
 * everything it needs from the source, sizes the target and hands the two raw buffers to
 * ConvertBuffers, which also serves callers without records. ConvertBuffers takes a direct
 * converter from FindImageConverter when there is one, else chains two through a temporary
 * picture. The two ImageMinimum functions hold the size rules that both paths, and the other
 * conversion node, test against.
 */
#include "convert/imageconv.h"

#include <cstdio>
#include <memory>
#include <new>

#include "convert/convertrun.h"
#include "convert/imageconvfind.h"
#include "convert/imageconvtables.h"
#include "streams/records/datavideoimage.h"
#include "system/qovtime.h"

namespace {

// Compares the base code, the same key FindImageConverter looks converters up by, so the size
// rules and the choice of converter agree on which pictures are planar.
bool IsYv12(const StreamsFourcc& f) {
    return f.GetBaseFourcc() == StreamsFourccCode("YV12");
}

}  // namespace

ImageFrameProperties ImageFrameProperties::Read(StreamsData* source) {
    using Image = StreamsDataVideoImage;
    ImageFrameProperties p;
    p.width = source->GetType64(Image::Width);
    p.height = source->GetType64(Image::Height);
    p.bottomUp = source->GetType64(Image::BottomUp);
    p.fieldOrder = source->GetType64(Image::FieldOrder);
    p.frame = source->GetType64(Image::Frame);
    p.timecode = source->GetType64(Image::Timecode);
    p.frameRate = source->GetTypeTimeBase(Image::FrameRate);
    p.pixelAspect = source->GetTypeRect(Image::PixelAspect);
    p.captureTime = source->GetType64(Image::CaptureTime);
    p.dropFrame = source->GetType64(Image::DropFrame);
    return p;
}

// Leaves Size, RowBytes and PixelFormat alone: the first two depend on the target's format and are
// set by the caller, the last is the caller's request.
void ImageFrameProperties::Write(StreamsData* target) const {
    using Image = StreamsDataVideoImage;
    target->SetType64(Image::Width, width);
    target->SetType64(Image::Height, height);
    target->SetType64(Image::BottomUp, bottomUp);
    target->SetType64(Image::FieldOrder, fieldOrder);
    target->SetType64(Image::Frame, frame);
    target->SetType64(Image::Timecode, timecode);
    target->SetTypeTimeBase(Image::FrameRate, frameRate);
    target->SetTypeRect(Image::PixelAspect, pixelAspect);
    target->SetType64(Image::CaptureTime, captureTime);
    target->SetType64(Image::DropFrame, dropFrame);
}

int64_t ImageMinimumRowBytes(const StreamsFourcc& format, int width) {
    if (width <= 0 || IsYv12(format)) return 0;
    // Adding 5 before the division rounds up to whole groups of six pixels, 16 bytes each: width 7
    // gives 12 / 6 = 2 groups, 32 bytes, and width 1920 gives 320 groups, 5120 bytes.
    if (format.GetBaseFourcc() == StreamsFourccCode("v210")) return (int64_t(width) + 5) / 6 * 16;
    return format.GetRowBytes(width);
}

int64_t ImageMinimumBytes(const StreamsFourcc& format, int width, int height, int64_t rowBytes) {
    if (width <= 0 || height <= 0) return 0;
    // One full plane and two of half width and half height, halves rounded down: 720 x 576 needs
    // 414720 + 2 * 360 * 288 = 622080 bytes. rowBytes plays no part.
    if (IsYv12(format)) return int64_t(width) * height + 2 * int64_t(width / 2) * (height / 2);
    // The last row needs only its pixels, not the padding up to a next row: three "v210" rows of
    // width 7 at 48 bytes apart need 2 * 48 + 32 = 128 bytes, not 144.
    return (height - 1) * rowBytes + ImageMinimumRowBytes(format, width);
}

StreamsImageConv::StreamsImageConv() {
    SetName("StreamsImageConv");
    SetWantsLibrary(true);
}

int StreamsImageConv::Open() {
    const int result = StreamsImage::Open();
    // The tables and the team size are set up whatever the base answered, because conversion does
    // not depend on that answer; it is only passed on.
    GetImageConvTables();
    ConvertApplyThreadRule();
    return result;
}

int StreamsImageConv::Do(StreamsData* source, StreamsData* target) {
    const bool verbose = GetVerbose();
    const int64_t start = verbose ? QOVTime::GetCounterMicroseconds() : 0;
    if (!IsRecord(source, "StreamsDataVideoImage") || !IsRecord(target, "StreamsDataVideoImage")) {
        if (verbose) LogMicroseconds("%s", QOVTime::GetCounterMicroseconds() - start, source, "Do Performance:");
        return STREAMS_NOT_SUPPORTED;
    }
    using Image = StreamsDataVideoImage;
    const StreamsFourcc sourceFormat(uint32_t(source->GetType64(Image::PixelFormat)));
    uint8_t* const picture = reinterpret_cast<uint8_t*>(source->GetTypePointer(Image::Picture));
    const int64_t sourceRowBytes = source->GetType64(Image::RowBytes);
    const int width = source->GetTypeInt(Image::Width);
    const int height = source->GetTypeInt(Image::Height);
    const ImageFrameProperties properties = ImageFrameProperties::Read(source);
    const int64_t pictureSize = source->GetType64(Image::Size);
    // The target's PixelFormat is an input here: it says what to convert to and is not written
    // back.
    const StreamsFourcc targetFormat(uint32_t(target->GetType64(Image::PixelFormat)));

    // Rows the source does not hold are never read: the size must cover
    // every row, and the rows must be long enough for the width.
    if (pictureSize < height * sourceRowBytes || width < 0 || height < 0 ||
        (height > 0 && sourceRowBytes < ImageMinimumRowBytes(sourceFormat, width)) ||
        pictureSize < ImageMinimumBytes(sourceFormat, width, height, sourceRowBytes)) {
        // For "YV12" the minimum row length is 0, so the plane sum has to catch a short picture:
        // 720 x 576 with row bytes of 720 passes the first test with 414720 bytes, yet needs
        // 622080.
        return STREAMS_NO_ROOM;
    }

    const int64_t targetRowBytes = targetFormat.GetRowBytes(width);
    target->SetType64(Image::RowBytes, targetRowBytes);
    properties.Write(target);
    int result = STREAMS_NO_ROOM;
    if (target->SetType64(Image::Size, height * targetRowBytes) == STREAMS_OK) {
        // The pointer is asked for only once the size has been accepted, so no pixel is written to
        // a target that refused it.
        uint8_t* const out = reinterpret_cast<uint8_t*>(target->GetTypePointer(Image::Picture));
        result =
            ConvertBuffers(out, targetRowBytes, targetFormat, picture, sourceRowBytes, sourceFormat, width, height);
    }
    if (verbose) {
        char from[8], to[8], text[64];
        FourccToText(sourceFormat.GetFourcc(), from, sizeof from);
        FourccToText(targetFormat.GetFourcc(), to, sizeof to);
        // The fixed text is 31 characters and each code at most 7, so the line takes at most 45 of
        // the 64 bytes.
        std::snprintf(text, sizeof text, "Do Performance:[src: %s] [tgt: %s] ", from, to);
        LogMicroseconds("%s", QOVTime::GetCounterMicroseconds() - start, source, text);
    }
    return result;
}

int StreamsImageConv::ConvertBuffers(uint8_t* target, int64_t targetRowBytes, const StreamsFourcc& targetFormat,
                                     const uint8_t* source, int64_t sourceRowBytes, const StreamsFourcc& sourceFormat,
                                     int width, int height) {
    // The buffers' lengths are unknown here, so only the row distances can be checked; the caller
    // must make sure that both buffers hold all their rows, or all planes for "YV12".
    if (!target || !source || width < 0 || height < 0) return STREAMS_NO_ROOM;
    if (height > 0 && (sourceRowBytes < ImageMinimumRowBytes(sourceFormat, width) ||
                       targetRowBytes < ImageMinimumRowBytes(targetFormat, width))) {
        return STREAMS_NO_ROOM;
    }
    DynlibIpp* const ipp = GetIpp();
    if (const ImageConverter direct = FindImageConverter(sourceFormat, targetFormat)) {
        direct.Run(ipp, target, targetRowBytes, source, sourceRowBytes, width, height);
        return STREAMS_OK;
    }
    const int count = FourccCountOfKind(kFourccKindVideo);
    // The first format that both steps accept wins, so the order of the format table decides the
    // route: "YV12" to "YUY2" can go through "2vuy" or "BGRA", as both lead on to "YUY2".
    // Reordering that table can therefore change the pixels that come out.
    for (int n = 0; n < count; ++n) {
        const StreamsFourcc middle(FourccGetOfKind(n, kFourccKindVideo));
        const ImageConverter first = FindImageConverter(sourceFormat, middle);
        const ImageConverter second = FindImageConverter(middle, targetFormat);
        const int64_t rowBytes = middle.GetRowBytes(width);
        const int64_t size = int64_t(height) * rowBytes;
        if (!first || !second || size == 0) continue;
        // A failed allocation comes back as null instead of an exception, and so becomes an answer
        // like the other failures. The bytes start out uninitialised; the second step reads what
        // the first has written.
        std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[size_t(size)]);
        if (!buffer) return STREAMS_NO_ROOM;
        first.Run(ipp, buffer.get(), rowBytes, source, sourceRowBytes, width, height);
        second.Run(ipp, target, targetRowBytes, buffer.get(), rowBytes, width, height);
        return STREAMS_OK;
    }
    return STREAMS_NOT_SUPPORTED;
}

void StreamsImageConv::BuildRangeTables(bool compress, float black, float white, uint8_t* bytes256, int32_t* ints1024,
                                        int32_t* ints1024To8, int32_t* ints256) {
    BuildImageRangeTables(compress, black, white, bytes256, ints1024, ints1024To8, ints256);
}
