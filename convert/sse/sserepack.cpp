// The exported RGB repacking line converters: each is the one repacking
// kernel with its source and target layouts. Where two conversions are the
// same byte movement (reversing a pixel's components is its own inverse),
// the second name is an alias of the first: one function, one address.
#include "convert/imageconvkernels.h"
#include "convert/sse/sseconv.h"

namespace {

template <RgbLayout From, RgbLayout To>
inline void Line(void* dst, const void* src, int count) {
    if (count <= 0) return;
    KernelRgbRepack(static_cast<uint8_t*>(dst), To, static_cast<const uint8_t*>(src), From, count);
}

}  // namespace

#define MERROW_SSE_REPACK(name, from, to) \
    void name(void* dst, const void* src, int count) { Line<from, to>(dst, src, count); }
#define MERROW_SSE_ALIAS(name, of) void name(void* dst, const void* src, int count) __attribute__((alias(#of)));

extern "C" {

MERROW_SSE_REPACK(SSE_BGRA8_To_ARGB8, kRgbBgra8, kRgbArgb8)
MERROW_SSE_ALIAS(SSE_ARGB8_To_BGRA8, SSE_BGRA8_To_ARGB8)
MERROW_SSE_REPACK(SSE_BGRA8_To_RGBA8, kRgbBgra8, kRgbRgba8)
MERROW_SSE_ALIAS(SSE_RGBA8_To_BGRA8, SSE_BGRA8_To_RGBA8)
MERROW_SSE_REPACK(SSE_ARGB8_To_RGBA8, kRgbArgb8, kRgbRgba8)
MERROW_SSE_REPACK(SSE_RGBA8_To_ARGB8, kRgbRgba8, kRgbArgb8)

MERROW_SSE_REPACK(SSE_BGRA8_To_DPX_LE, kRgbBgra8, kRgbWord10Le)
MERROW_SSE_REPACK(SSE_BGRA8_To_DPX_BE, kRgbBgra8, kRgbWord10Be)
MERROW_SSE_REPACK(SSE_ARGB8_To_DPX_LE, kRgbArgb8, kRgbWord10Le)
MERROW_SSE_REPACK(SSE_ARGB8_To_DPX_BE, kRgbArgb8, kRgbWord10Be)
MERROW_SSE_REPACK(SSE_RGBA8_To_DPX_LE, kRgbRgba8, kRgbWord10Le)
MERROW_SSE_REPACK(SSE_RGBA8_To_DPX_BE, kRgbRgba8, kRgbWord10Be)
MERROW_SSE_REPACK(SSE_B64A_To_DPX_LE, kRgbB64a, kRgbWord10Le)
MERROW_SSE_REPACK(SSE_B64A_To_DPX_BE, kRgbB64a, kRgbWord10Be)
MERROW_SSE_REPACK(SSE_A64B_To_DPX_LE, kRgbA64b, kRgbWord10Le)
MERROW_SSE_REPACK(SSE_A64B_To_DPX_BE, kRgbA64b, kRgbWord10Be)
MERROW_SSE_REPACK(SSE_BGRF_To_DPX_LE, kRgbBgrf, kRgbWord10Le)
MERROW_SSE_REPACK(SSE_BGRF_To_DPX_BE, kRgbBgrf, kRgbWord10Be)
MERROW_SSE_REPACK(SSE_FRGB_To_DPX_LE, kRgbFrgb, kRgbWord10Le)
MERROW_SSE_REPACK(SSE_FRGB_To_DPX_BE, kRgbFrgb, kRgbWord10Be)

MERROW_SSE_REPACK(SSE_B64A_To_ARGB8, kRgbB64a, kRgbArgb8)
MERROW_SSE_REPACK(SSE_B64A_To_BGRA8, kRgbB64a, kRgbBgra8)
MERROW_SSE_REPACK(SSE_B64A_To_RGBA8, kRgbB64a, kRgbRgba8)
MERROW_SSE_REPACK(SSE_A64B_To_ARGB8, kRgbA64b, kRgbArgb8)
MERROW_SSE_REPACK(SSE_A64B_To_BGRA8, kRgbA64b, kRgbBgra8)
MERROW_SSE_REPACK(SSE_A64B_To_RGBA8, kRgbA64b, kRgbRgba8)

// Four floats reversed: "BGRF" to "ARGB" is "FRGB" to "BGRA".
MERROW_SSE_REPACK(SSE_BGRF_To_ARGB8, kRgbBgrf, kRgbArgb8)
MERROW_SSE_ALIAS(SSE_FRGB_To_BGRA8, SSE_BGRF_To_ARGB8)
// Same order: "BGRF" to "BGRA" is "FRGB" to "ARGB".
MERROW_SSE_REPACK(SSE_BGRF_To_BGRA8, kRgbBgrf, kRgbBgra8)
MERROW_SSE_ALIAS(SSE_FRGB_To_ARGB8, SSE_BGRF_To_BGRA8)
MERROW_SSE_REPACK(SSE_BGRF_To_RGBA8, kRgbBgrf, kRgbRgba8)
MERROW_SSE_REPACK(SSE_FRGB_To_RGBA8, kRgbFrgb, kRgbRgba8)

MERROW_SSE_REPACK(SSE_RGB48_LE_To_BGRA8, kRgbRgb48Le, kRgbBgra8)

}  // extern "C"
