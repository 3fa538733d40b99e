// "YV12" converters: planar 4:2:0 with the planes Y, Cr, Cb back to back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/convertrun.h"
#include "convert/imageconvrows.h"
#include "convert/ippcalls.h"

namespace {

// Holds pointers into one buffer owned by the caller, so a Planes value is usable only while that
// buffer lives. The chroma sizes are the picture's halves rounded down, so either can be 0.
struct Planes {
    uint8_t* y;
    uint8_t* cr;
    uint8_t* cb;
    int chromaWidth;
    int chromaHeight;
};

// Needs only the picture size, because the planes are packed without row padding. For 5 x 3 the
// chroma planes are 2 x 1, Cr starts at byte 15, Cb at 17, and the buffer ends at 19. The 64-bit
// products keep the offsets of large pictures from overflowing int.
Planes PlanesOf(uint8_t* buffer, int width, int height) {
    const int cw = width / 2, ch = height / 2;
    uint8_t* y = buffer;
    uint8_t* cr = y + int64_t(width) * height;
    uint8_t* cb = cr + int64_t(cw) * ch;
    return {y, cr, cb, cw, ch};
}

// 4:2:2 rows into the planes: luma copied, the chroma of each row pair
// averaged (rounded). An odd last row only gives its luma.
void Ycc422ToYv12(uint8_t* target, const uint8_t* source, int64_t sourceRowBytes, int width, int height, bool cbYCrY) {
    const Planes p = PlanesOf(target, width, height);
    // Byte positions inside the four bytes that hold two pixels: Cb Y Cr Y when cbYCrY is set, Y
    // Cb Y Cr otherwise.
    const int yAt = cbYCrY ? 1 : 0, cbAt = cbYCrY ? 0 : 1, crAt = cbYCrY ? 2 : 3;
    ConvertRows(height, [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            const uint8_t* s = source + r * sourceRowBytes;
            uint8_t* y = p.y + int64_t(r) * width;
            for (int x = 0; x < width; ++x) y[x] = s[2 * x + yAt];
        }
    });
    // Chroma row r reads source rows 2r and 2r + 1. The second one exists even for an odd height,
    // because chromaHeight is rounded down. With an odd width the last column's chroma is dropped.
    ConvertRows(p.chromaHeight, [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            const uint8_t* a = source + (2 * r) * sourceRowBytes;
            const uint8_t* b = a + sourceRowBytes;
            uint8_t* cr = p.cr + int64_t(r) * p.chromaWidth;
            uint8_t* cb = p.cb + int64_t(r) * p.chromaWidth;
            for (int k = 0; k < p.chromaWidth; ++k) {
                // The added 1 rounds halves up: 100 and 101 give 101.
                cb[k] = uint8_t((a[4 * k + cbAt] + b[4 * k + cbAt] + 1) >> 1);
                cr[k] = uint8_t((a[4 * k + crAt] + b[4 * k + crAt] + 1) >> 1);
            }
        }
    });
}

// Returns false both when no library function is available and when the call reports an error. The
// callers then convert the whole picture with Ycc422ToYv12, which overwrites whatever a failed
// call left in the planes.
bool LibraryToYv12(DynlibIpp* ipp, int index, uint8_t* target, const uint8_t* source, int64_t sourceRowBytes, int width,
                   int height) {
    auto fn = ipp::Function<ipp::Ycc422ToPlanesFn>(ipp, index);
    if (!fn) return false;
    const Planes p = PlanesOf(target, width, height);
    uint8_t* planes[3] = {p.y, p.cr, p.cb};
    int steps[3] = {width, p.chromaWidth, p.chromaWidth};
    return fn(source, int(sourceRowBytes), planes, steps, {width, height}) == ipp::kNoError;
}

}  // namespace

void Conv2vuyToYv12(DynlibIpp* ipp, uint8_t* target, int64_t, const uint8_t* source, int64_t sourceRowBytes, int width,
                    int height) {
    if (LibraryToYv12(ipp, DynlibIpp::kCbYCr422ToYCrCb420_8u_C2P3R, target, source, sourceRowBytes, width, height)) {
        return;
    }
    Ycc422ToYv12(target, source, sourceRowBytes, width, height, true);
}

void ConvYuy2ToYv12(DynlibIpp* ipp, uint8_t* target, int64_t, const uint8_t* source, int64_t sourceRowBytes, int width,
                    int height) {
    if (LibraryToYv12(ipp, DynlibIpp::kYCbCr422ToYCrCb420_8u_C2P3R, target, source, sourceRowBytes, width, height)) {
        return;
    }
    Ycc422ToYv12(target, source, sourceRowBytes, width, height, false);
}

void ConvYv12To2vuy(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t, int width,
                    int height) {
    // The const_cast only lets PlanesOf be shared with the writing converters; the planes are just
    // read here.
    const Planes p = PlanesOf(const_cast<uint8_t*>(source), width, height);
    if (auto fn = ipp::Function<ipp::PlanesToYcc422Fn>(ipp, DynlibIpp::kYCrCb420ToCbYCr422_8u_P3C2R)) {
        const uint8_t* planes[3] = {p.y, p.cr, p.cb};
        int steps[3] = {width, p.chromaWidth, p.chromaWidth};
        if (fn(planes, steps, target, int(targetRowBytes), {width, height}) == ipp::kNoError) return;
    }
    // Each chroma sample serves a 2 x 2 block; a last odd row or column
    // takes the nearest sample, and a picture too small to have chroma
    // planes is neutral.
    const int pairs = (width + 1) / 2;
    ConvertRows(height, [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            const uint8_t* y = p.y + int64_t(r) * width;
            uint8_t* t = target + r * targetRowBytes;
            const int cr = p.chromaHeight > 0 ? std::min(r / 2, p.chromaHeight - 1) : -1;
            for (int k = 0; k < pairs; ++k) {
                // For a width of 5, pairs is 3 and k = 2 reuses chroma sample 1. For a width of 1,
                // chromaWidth is 0 and c becomes -1, which turns chroma off, so the index below is
                // computed but not used.
                const int c = std::min(k, p.chromaWidth - 1);
                const bool chroma = cr >= 0 && c >= 0;
                const int64_t at = int64_t(cr) * p.chromaWidth + c;
                t[4 * k] = chroma ? p.cb[at] : 128;
                t[4 * k + 1] = y[2 * k];
                t[4 * k + 2] = chroma ? p.cr[at] : 128;
                // An odd width repeats its last luma to complete the pair, so a target row must
                // hold 4 * pairs bytes: 12 for a width of 5.
                t[4 * k + 3] = 2 * k + 1 < width ? y[2 * k + 1] : y[2 * k];
            }
        }
    });
}

void ConvYv12ToBgra(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t, int width,
                    int height) {
    // Rounds the width up to whole pairs before multiplying by 4, which is what ConvYv12To2vuy
    // writes per row. Two bytes per pixel would be 2 bytes short for an odd width.
    const int64_t rowBytes = int64_t(width + 1) / 2 * 4;
    std::vector<uint8_t> middle(size_t(rowBytes * height));
    ConvYv12To2vuy(ipp, middle.data(), rowBytes, source, 0, width, height);
    Conv2vuyToBgra(ipp, target, targetRowBytes, middle.data(), rowBytes, width, height);
}

void ConvBgraToYv12(DynlibIpp* ipp, uint8_t* target, int64_t, const uint8_t* source, int64_t sourceRowBytes, int width,
                    int height) {
    const int64_t rowBytes = int64_t(width + 1) / 2 * 4;
    std::vector<uint8_t> middle(size_t(rowBytes * height));
    ConvBgraTo2vuy(ipp, middle.data(), rowBytes, source, sourceRowBytes, width, height);
    // The 0 fills the target stride, which Conv2vuyToYv12 ignores because the planes are packed.
    Conv2vuyToYv12(ipp, target, 0, middle.data(), rowBytes, width, height);
}

void CopyYv12Planes(DynlibIpp*, uint8_t* target, int64_t, const uint8_t* source, int64_t, int width, int height) {
    // Each dimension is halved separately, as in PlanesOf: 5 x 3 gives 15 + 2 * 2 = 19 bytes. The
    // two buffers must not overlap, since memcpy is used.
    const int64_t bytes = int64_t(width) * height + 2 * int64_t(width / 2) * (height / 2);
    std::memcpy(target, source, size_t(bytes));
}
