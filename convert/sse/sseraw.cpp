// The exported scalers, the camera-raw converters and the callback form of
// the 8-bit 4:2:2 to RGB conversion.
//
// Camera raw frames hold 10-bit samples three to a little-endian word (bits
// 2-11, 12-21, 22-31), 2178 rows of 3860 or 4116 samples, under a Bayer
// mosaic counted from the frame's first sample: red at even row and even
// position, blue at odd row and odd position, green elsewhere. The picture
// is the 2160 rows from row 10 and the samples from 12 on, all but 20 of
// each row. The scalers read such a frame packed, as one run of samples.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "convert/sse/sseconv.h"
#include "system/byteorder.h"

namespace {

constexpr int kRawRows = 2178;
constexpr int kRawFirstRow = 10, kRawFirstSample = 12, kRawPictureRows = 2160;

bool IsRawFrame(int width, int height) {
    return height == kRawRows && (width == 3860 || width == 4116);
}

int RawActiveWidth(int width) {
    return width - 20;
}

// Sample n of the frame.
inline uint32_t RawSample(const uint8_t* frame, int64_t n) {
    return LoadLe32(frame + 4 * (n / 3)) >> (2 + 10 * (n % 3)) & 0x3FF;
}

// Its top 8 bits.
inline uint8_t Raw8(const uint8_t* frame, int width, int row, int sample) {
    return uint8_t(RawSample(frame, int64_t(row) * width + sample) >> 2);
}

inline void StoreBgra(uint8_t* out, uint8_t r, uint8_t g, uint8_t b) {
    out[0] = b;
    out[1] = g;
    out[2] = r;
    out[3] = 255;
}

// Round to nearest, ties to even.
inline int RoundEven(float v) {
    return int(std::nearbyint(v));
}

}  // namespace

extern "C" {

void SSE_Scale_BGRA_to_BGRA_Bilinear(void* dst, int row, int dstWidth, int dstHeight, const void* src, int srcPitch,
                                     int srcWidth, int srcHeight) {
    if (dstWidth <= 0 || dstHeight <= 0 || srcWidth <= 0 || srcHeight <= 0 || !dst || !src) return;
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* out = static_cast<uint8_t*>(dst);
    const float sy = float(srcHeight) / float(dstHeight) * float(row);
    const int r0 = std::min(int(sy), srcHeight - 1);
    const int r1 = r0 + 1 < srcHeight ? r0 + 1 : srcHeight - 1;
    const float fy = sy - float(r0);
    const uint8_t* row0 = in + int64_t(r0) * srcPitch;
    const uint8_t* row1 = in + int64_t(r1) * srcPitch;
    const float step = float(srcWidth) / float(dstWidth);
    float x = 0.0f;
    for (int k = 0; k < dstWidth; ++k, x += step) {
        const int x0 = std::min(int(x), srcWidth - 1);
        const int x1 = x0 + 1 < srcWidth ? x0 + 1 : x0;
        const float fx = x - float(x0);
        for (int c = 0; c < 4; ++c) {
            const float p00 = row0[4 * x0 + c] / 255.0f, p01 = row0[4 * x1 + c] / 255.0f;
            const float p10 = row1[4 * x0 + c] / 255.0f, p11 = row1[4 * x1 + c] / 255.0f;
            const float v = (p10 * (1.0f - fx) + p11 * fx) * fy + (p00 * (1.0f - fx) + p01 * fx) * (1.0f - fy);
            out[4 * k + c] = uint8_t(std::clamp(RoundEven(v * 255.0f), 0, 255));
        }
    }
}

void SSE_Scale_CannonRaw_to_BGRA8_NearestPixel(void* dst, int row, int dstWidth, int dstHeight, const void* src,
                                               int, int srcWidth, int srcHeight) {
    if (!IsRawFrame(srcWidth, srcHeight) || dstWidth <= 0 || dstHeight <= 0 || !dst || !src) return;
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* out = static_cast<uint8_t*>(dst);
    const float f = float(kRawPictureRows) / float(dstHeight);
    const int sr = std::min(int(f * float(row) + float(kRawFirstRow)), kRawRows - 1);
    const int sr1 = std::min(sr + 1, kRawRows - 1);
    const float step = float(RawActiveWidth(srcWidth)) / float(dstWidth);
    float x = float(kRawFirstSample);
    for (int k = 0; k < dstWidth; ++k, x += step) {
        // The sum of the steps may creep past the picture's last cell.
        const int g = std::min(int(x), srcWidth - 2);
        const uint8_t a = Raw8(in, srcWidth, sr, g), b = Raw8(in, srcWidth, sr, g + 1);
        const uint8_t c = Raw8(in, srcWidth, sr1, g), d = Raw8(in, srcWidth, sr1, g + 1);
        // a b
        // c d   red, green, blue by where the cell starts in the mosaic
        uint8_t red, green, blue;
        if (!(sr & 1)) {
            if (!(g & 1)) red = a, green = b, blue = d;
            else red = b, green = a, blue = c;
        } else {
            if (!(g & 1)) red = c, green = a, blue = b;
            else red = d, green = b, blue = a;
        }
        StoreBgra(out + 4 * k, red, green, blue);
    }
}

// The two give the same pixels.
void SSE_Scale_CannonRaw_to_BGRA8_NearestPixel2(void* dst, int row, int dstWidth, int dstHeight, const void* src,
                                                int srcPitch, int srcWidth, int srcHeight)
    __attribute__((alias("SSE_Scale_CannonRaw_to_BGRA8_NearestPixel")));

void SSE_Scale_CannonRaw_to_BGRA8_HalfRes(void* dst, int row, int dstWidth, int dstHeight, const void* src, int,
                                          int srcWidth, int srcHeight) {
    if (!IsRawFrame(srcWidth, srcHeight) || dstHeight != 1080 || row < 0 || row >= 1080 || !dst || !src) return;
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* out = static_cast<uint8_t*>(dst);
    const int top = kRawFirstRow + 2 * row;
    // No more pixels than the target row holds, nor than the picture has.
    const int pixels = std::min(dstWidth, RawActiveWidth(srcWidth) / 2);
    for (int k = 0; k < pixels; ++k) {
        const int s = kRawFirstSample + 2 * k;
        StoreBgra(out + 4 * k, Raw8(in, srcWidth, top, s), Raw8(in, srcWidth, top, s + 1),
                  Raw8(in, srcWidth, top + 1, s + 1));
    }
}

void SSE_CanonAligned_to_CanonRaw(void* dst, const void* src, int width) {
    if (!dst || !src) return;
    if (width == 4116) {
        SSE_Memcpy(dst, src, 16464);
        return;
    }
    // Three aligned rows of 1287 words (the last sample of each unused)
    // into three packed rows of 3860 samples.
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* out = static_cast<uint8_t*>(dst);
    constexpr int kPacked = 3860, kAligned = 3861;
    for (int w = 0; w < kPacked; ++w) {
        uint32_t word = 0;
        for (int f = 0; f < 3; ++f) {
            const int n = 3 * w + f;
            word |= RawSample(in, int64_t(n / kPacked) * kAligned + n % kPacked) << (2 + 10 * f);
        }
        StoreLe32(out + 4 * w, word);
    }
}

void SSE_Frame_CanonAligned_to_CanonRaw(void* dst, const void* src, int width, int height) {
    int dstPitch, srcPitch;
    if (width == 3860) {
        dstPitch = 15440;
        srcPitch = 15444;
    } else if (width == 4116) {
        dstPitch = srcPitch = 16464;
    } else {
        return;
    }
    // One driver row is three image rows.
    SSE_Frame(reinterpret_cast<SseLineFn>(SSE_CanonAligned_to_CanonRaw), dst, dstPitch, src, srcPitch, width,
              height / 3);
}

void SSE_422_8_To_444_T(void* dst, const void* src, int count, Sse444TableFn tableFn, Sse444ReadFn readFn,
                        Sse444WriteFn writeFn, int srcStep, int dstStep) {
    std::printf("__m128=%ld int=%ld long=%ld float=%ld double=%ld\n", long(16), long(sizeof(int)),
                long(sizeof(long)), long(sizeof(float)), long(sizeof(double)));
    std::fflush(stdout);
    if (!tableFn || !readFn || !writeFn) return;
    const float* tables[3] = {nullptr, nullptr, nullptr};
    tableFn(&tables[0], &tables[1], &tables[2]);
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* out = static_cast<uint8_t*>(dst);
    int y0, cb, y1, cr;
    readFn(in, &y0, &cb, &y1, &cr);
    in += srcStep;
    const int pairs = count / 2;
    if (!tables[0] || !tables[1] || !tables[2]) return;
    auto emit = [&](int y, int b, int r) {
        float lane[4];
        for (int k = 0; k < 4; ++k) {
            lane[k] = tables[0][4 * (y & 0xFF) + k] + tables[1][4 * (b & 0xFF) + k] + tables[2][4 * (r & 0xFF) + k];
        }
        // {alpha, blue, green, red}
        writeFn(255, std::clamp(RoundEven(lane[1]), 0, 255), std::clamp(RoundEven(lane[2]), 0, 255),
                std::clamp(RoundEven(lane[3]), 0, 255), out);
        out += dstStep;
    };
    for (int p = 0; p < pairs; ++p) {
        // The last pair has no next pair to read: its odd pixel keeps the
        // pair's own chroma.
        int ny0 = y0, ncb = cb, ny1 = y1, ncr = cr;
        if (p + 1 < pairs) {
            readFn(in, &ny0, &ncb, &ny1, &ncr);
            in += srcStep;
        }
        emit(y0, cb, cr);
        emit(y1, (cb + ncb) / 2, (cr + ncr) / 2);
        y0 = ny0, cb = ncb, y1 = ny1, cr = ncr;
    }
}

}  // extern "C"
