// The exported RGB repacking line converters: each is the one repacking
// kernel with its source and target layouts. Where two conversions are the
// same byte movement (reversing a pixel's components is its own inverse),
// the second name is an alias of the first: one function, one address.
#include "convert/imageconvkernels.h"
#include "convert/sse/sseconv.h"
#include "convert/sse/ssepixelwise.h"

namespace {

template <RgbLayout From, RgbLayout To>
inline void Line(void* dst, const void* src, int count) {
    if (count <= 0) return;
    KernelRgbRepack(static_cast<uint8_t*>(dst), To, static_cast<const uint8_t*>(src), From, count);
}

}  // namespace

// Every converter of its own (name, source layout, target layout); the
// aliases follow below.
#define MERROW_SSE_REPACKS(X)                            \
    X(SSE_BGRA8_To_ARGB8, kRgbBgra8, kRgbArgb8)          \
    X(SSE_BGRA8_To_RGBA8, kRgbBgra8, kRgbRgba8)          \
    X(SSE_ARGB8_To_RGBA8, kRgbArgb8, kRgbRgba8)          \
    X(SSE_RGBA8_To_ARGB8, kRgbRgba8, kRgbArgb8)          \
    X(SSE_BGRA8_To_DPX_LE, kRgbBgra8, kRgbWord10Le)      \
    X(SSE_BGRA8_To_DPX_BE, kRgbBgra8, kRgbWord10Be)      \
    X(SSE_ARGB8_To_DPX_LE, kRgbArgb8, kRgbWord10Le)      \
    X(SSE_ARGB8_To_DPX_BE, kRgbArgb8, kRgbWord10Be)      \
    X(SSE_RGBA8_To_DPX_LE, kRgbRgba8, kRgbWord10Le)      \
    X(SSE_RGBA8_To_DPX_BE, kRgbRgba8, kRgbWord10Be)      \
    X(SSE_B64A_To_DPX_LE, kRgbB64a, kRgbWord10Le)        \
    X(SSE_B64A_To_DPX_BE, kRgbB64a, kRgbWord10Be)        \
    X(SSE_A64B_To_DPX_LE, kRgbA64b, kRgbWord10Le)        \
    X(SSE_A64B_To_DPX_BE, kRgbA64b, kRgbWord10Be)        \
    X(SSE_BGRF_To_DPX_LE, kRgbBgrf, kRgbWord10Le)        \
    X(SSE_BGRF_To_DPX_BE, kRgbBgrf, kRgbWord10Be)        \
    X(SSE_FRGB_To_DPX_LE, kRgbFrgb, kRgbWord10Le)        \
    X(SSE_FRGB_To_DPX_BE, kRgbFrgb, kRgbWord10Be)        \
    X(SSE_B64A_To_ARGB8, kRgbB64a, kRgbArgb8)            \
    X(SSE_B64A_To_BGRA8, kRgbB64a, kRgbBgra8)            \
    X(SSE_B64A_To_RGBA8, kRgbB64a, kRgbRgba8)            \
    X(SSE_A64B_To_ARGB8, kRgbA64b, kRgbArgb8)            \
    X(SSE_A64B_To_BGRA8, kRgbA64b, kRgbBgra8)            \
    X(SSE_A64B_To_RGBA8, kRgbA64b, kRgbRgba8)            \
    X(SSE_BGRF_To_ARGB8, kRgbBgrf, kRgbArgb8)            \
    X(SSE_BGRF_To_BGRA8, kRgbBgrf, kRgbBgra8)            \
    X(SSE_BGRF_To_RGBA8, kRgbBgrf, kRgbRgba8)            \
    X(SSE_FRGB_To_RGBA8, kRgbFrgb, kRgbRgba8)            \
    X(SSE_RGB48_LE_To_BGRA8, kRgbRgb48Le, kRgbBgra8)

#define MERROW_SSE_REPACK(name, from, to) \
    void name(void* dst, const void* src, int count) { Line<from, to>(dst, src, count); }
#define MERROW_SSE_ALIAS(name, of) void name(void* dst, const void* src, int count) __attribute__((alias(#of)));

extern "C" {

MERROW_SSE_REPACKS(MERROW_SSE_REPACK)

MERROW_SSE_ALIAS(SSE_ARGB8_To_BGRA8, SSE_BGRA8_To_ARGB8)
MERROW_SSE_ALIAS(SSE_RGBA8_To_BGRA8, SSE_BGRA8_To_RGBA8)
// Four floats reversed: "BGRF" to "ARGB" is "FRGB" to "BGRA".
MERROW_SSE_ALIAS(SSE_FRGB_To_BGRA8, SSE_BGRF_To_ARGB8)
// Same order: "BGRF" to "BGRA" is "FRGB" to "ARGB".
MERROW_SSE_ALIAS(SSE_FRGB_To_ARGB8, SSE_BGRF_To_BGRA8)

}  // extern "C"

namespace {

struct Repacker {
    SseLineFn fn;
    RgbLayout from, to;
};
#define MERROW_SSE_REPACKER(name, from, to) {name, from, to},
constexpr Repacker kRepackers[] = {MERROW_SSE_REPACKS(MERROW_SSE_REPACKER)};

}  // namespace

// An alias has the address of the converter it names, so it is found too.
bool SseLineIsPixelwise(SseLineFn fn, int* sourceBytes, int* targetBytes) {
    for (const Repacker& r : kRepackers) {
        if (r.fn != fn) continue;
        *sourceBytes = RgbPixelBytes(r.from);
        *targetBytes = RgbPixelBytes(r.to);
        return true;
    }
    return false;
}
