/*
 * Checks, copies and describes pictures for still-image nodes. The check compares a record's
 * stride and height with the bytes behind its picture offset; the copy trusts its caller for the
 * sizes of both buffers.
 */
#include "formats/stillimage.h"

#include <cstring>

int StillCheckFrameRows(StreamsDataVideoImage* image, int64_t packedRowBytes) {
    const int64_t height = image->GetType64(StreamsDataVideoImage::Height);
    const int64_t rowBytes = image->GetType64(StreamsDataVideoImage::RowBytes);
    if (!image->GetPicture() || height <= 0 || packedRowBytes <= 0 || rowBytes < packedRowBytes) {
        return STREAMS_NO_ROOM;
    }
    // The last row needs only its pixels, not the stride's padding.
    const int64_t available = image->GetPictureSize() - image->GetType64(StreamsDataVideoImage::PictureOffset);
    if (available < packedRowBytes) return STREAMS_NO_ROOM;
    // Dividing avoids the overflow a product could have. With 3 rows of 10 bytes at stride 16, 42
    // available bytes give (42 - 10) / 2 = 16 and pass; 41 give 15 and fail.
    if (height > 1 && rowBytes > (available - packedRowBytes) / (height - 1)) return STREAMS_NO_ROOM;
    return STREAMS_OK;
}

void StillCopyRows(uint8_t* dst, size_t dstStride, const uint8_t* src, size_t srcStride, size_t rowBytes,
                   size_t rows, bool flip) {
    for (size_t y = 0; y < rows; ++y) {
        // With flip and 3 rows, destination row 0 takes source row 2. The buffers must not
        // overlap, as memcpy requires.
        const uint8_t* from = src + (flip ? rows - 1 - y : y) * srcStride;
        std::memcpy(dst + y * dstStride, from, rowBytes);
    }
}

void StillDescribeFrame(StreamsDataVideoImage* image, StreamsDataMedia& m, int64_t rowBytes, bool bottomUp) {
    // Saved before Stamp and set again after it, so the requested number survives the stamping.
    const int64_t n = image->GetType64(StreamsDataVideoImage::Frame);
    image->Stamp();
    image->SetType64(StreamsDataVideoImage::Frame, n);
    image->SetType64(StreamsDataVideoImage::Width, m.GetType64(StreamsDataMedia::Width));
    image->SetType64(StreamsDataVideoImage::Height, m.GetType64(StreamsDataMedia::Height));
    image->SetType64(StreamsDataVideoImage::PixelFormat, m.GetType64(StreamsDataMedia::VideoFormat));
    image->SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    image->SetType64(StreamsDataVideoImage::BottomUp, bottomUp ? 1 : 0);
    image->SetTypeRect(StreamsDataVideoImage::PixelAspect, m.GetTypeRect(StreamsDataMedia::PixelAspect));
    image->SetType64(StreamsDataVideoImage::FieldOrder, m.GetType64(StreamsDataMedia::FieldOrder));
}
