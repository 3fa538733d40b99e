// The exported 4:2:2 and DPX to RGB line converters: the one 4:2:2 to RGB
// kernel with its source, target order and matrix, and the table-driven
// converter's 10-bit RGB reader for the DPX RGB words.
#include <algorithm>
#include <cstring>

#include "convert/imageconvkernels.h"
#include "convert/imageconvtables.h"
#include "convert/sse/sseconv.h"

namespace {

template <YccSource From, RgbLayout To, bool Bt709>
inline void Line(void* dst, const void* src, int count) {
    if (count <= 0) return;
    const ImageConvTables& t = GetImageConvTables();
    KernelYccToRgb(static_cast<uint8_t*>(dst), To, static_cast<const uint8_t*>(src), From, count,
                   Bt709 ? t.decode709 : t.decode601, kChromaAveraged);
}

template <YccSource From>
inline void HalfLine(void* dst, const void* src, int count) {
    if (count <= 0) return;
    KernelYccToRgbHalf(static_cast<uint8_t*>(dst), kRgbBgra8, static_cast<const uint8_t*>(src), From, count,
                       GetImageConvTables().decode709);
}

template <RgbLayout From>
inline void DpxLine(void* dst, const void* src, int count) {
    if (count <= 0) return;
    KernelRgbRepack(static_cast<uint8_t*>(dst), kRgbBgra8, static_cast<const uint8_t*>(src), From, count);
}

// Every other word of the row (pixels 0, 2, 4, ... of the count), gathered
// a run at a time and read as a row of its own.
template <RgbLayout From>
inline void DpxHalfLine(void* dst, const void* src, int count) {
    if (count <= 0) return;
    constexpr int kRun = 256;
    uint32_t words[kRun];
    const uint8_t* in = static_cast<const uint8_t*>(src);
    uint8_t* out = static_cast<uint8_t*>(dst);
    const int pixels = (count + 1) / 2;
    for (int first = 0; first < pixels; first += kRun) {
        const int n = std::min(kRun, pixels - first);
        for (int k = 0; k < n; ++k) std::memcpy(&words[k], in + 8 * int64_t(first + k), 4);
        KernelRgbRepack(out + 4 * int64_t(first), kRgbBgra8, reinterpret_cast<const uint8_t*>(words), From, n);
    }
}

}  // namespace

#define MERROW_SSE_DECODE(name, from, to, bt709) \
    void name(void* dst, const void* src, int count) { Line<from, to, bt709>(dst, src, count); }

extern "C" {

MERROW_SSE_DECODE(SSE_CbYCrY8_601_To_BGRA8, kYccSource2vuy, kRgbBgra8, false)
MERROW_SSE_DECODE(SSE_CbYCrY8_601_To_RGBA8, kYccSource2vuy, kRgbRgba8, false)
MERROW_SSE_DECODE(SSE_CbYCrY8_709_To_BGRA8, kYccSource2vuy, kRgbBgra8, true)
MERROW_SSE_DECODE(SSE_v210_601_To_BGRA8, kYccSourceV210, kRgbBgra8, false)
MERROW_SSE_DECODE(SSE_v210_601_To_RGBA8, kYccSourceV210, kRgbRgba8, false)
MERROW_SSE_DECODE(SSE_v210_601_To_ARGB8, kYccSourceV210, kRgbArgb8, false)
MERROW_SSE_DECODE(SSE_v210_709_To_BGRA8, kYccSourceV210, kRgbBgra8, true)
MERROW_SSE_DECODE(SSE_v210_709_To_RGBA8, kYccSourceV210, kRgbRgba8, true)
MERROW_SSE_DECODE(SSE_v210_709_To_ARGB8, kYccSourceV210, kRgbArgb8, true)
MERROW_SSE_DECODE(SSE_DPX_LE_CbYCrY10_709_To_BGRA8, kYccSourceDpxLe, kRgbBgra8, true)
MERROW_SSE_DECODE(SSE_DPX_BE_CbYCrY10_709_To_BGRA8, kYccSourceDpxBe, kRgbBgra8, true)

void SSE_DPX_LE_CbYCrY10_709_To_BGRA8_HalfRes(void* dst, const void* src, int count) {
    HalfLine<kYccSourceDpxLe>(dst, src, count);
}
void SSE_DPX_BE_CbYCrY10_709_To_BGRA8_HalfRes(void* dst, const void* src, int count) {
    HalfLine<kYccSourceDpxBe>(dst, src, count);
}

void SSE_DPX_BGRA8_LE(void* dst, const void* src, int count) {
    DpxLine<kRgbWord10Le>(dst, src, count);
}
void SSE_DPX_BGRA8_BE(void* dst, const void* src, int count) {
    DpxLine<kRgbWord10Be>(dst, src, count);
}
void SSE_DPX_LE_To_BGRA8_HalfRes(void* dst, const void* src, int count) {
    DpxHalfLine<kRgbWord10Le>(dst, src, count);
}
void SSE_DPX_BE_To_BGRA8_HalfRes(void* dst, const void* src, int count) {
    DpxHalfLine<kRgbWord10Be>(dst, src, count);
}

void SSE_CbYCrY8_To_v210(void* dst, const void* src, int count) {
    if (count <= 0) return;
    KernelPack2vuyToV210(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), count, 0);
}

// Kept for the modules that look them up; they convert nothing and leave
// the target as it was.
void SSE_v210_709_To_DPX_LE(void*, const void*, int) {}
void SSE_v210_709_To_DPX_BE(void* dst, const void* src, int count) __attribute__((alias("SSE_v210_709_To_DPX_LE")));

}  // extern "C"
