// The exported RGB to 4:2:2 line converters: each is the one RGB to YCbCr
// kernel with its source layout, target and matrix.
#include "convert/imageconvkernels.h"
#include "convert/imageconvtables.h"
#include "convert/sse/sseconv.h"

namespace {

// Layout, packing and matrix are template arguments, so each exported name gets its own
// instantiation and hands the kernel constants.
template <RgbLayout From, YccPacking To, bool Bt709>
inline void Line(void* dst, const void* src, int count) {
    // An empty or negative count leaves before the tables are fetched or a buffer is used, so both
    // pointers may then be null.
    if (count <= 0) return;
    // Fetched on each call, so a converter works without SSE_Initialize having run; the first use
    // then pays for building the tables.
    const ImageConvTables& t = GetImageConvTables();
    KernelRgbToYcc(static_cast<uint8_t*>(dst), static_cast<const uint8_t*>(src), count,
                   Bt709 ? t.encode709 : t.encode601, From, To);
}

// These are passed as template arguments, so they must stay constant expressions.
constexpr YccPacking k2vuy = kPacking2vuy;
constexpr YccPacking kV210 = kPackingV210;

}  // namespace

// The matrix suffix in a name is not read: the last argument alone picks the matrix, so the two
// must be kept in step by hand.
#define MERROW_SSE_YCC(name, from, to, bt709) \
    void name(void* dst, const void* src, int count) { Line<from, to, bt709>(dst, src, count); }

extern "C" {

// None of these are in the repacker list, so SseLineIsPixelwise answers false and SSE_Frame calls
// them once per row. They must stay out of it: 4:2:2 shares one chroma pair between two pixels, so
// rows joined at an odd width would mix the end of one with the start of the next. To v210, the
// kRgbDpxLe and kRgbRgb48Le sources have the 709 matrix only.
MERROW_SSE_YCC(SSE_BGRA8_To_CbYCrY8_601, kRgbBgra8, k2vuy, false)
MERROW_SSE_YCC(SSE_BGRA8_To_CbYCrY8_709, kRgbBgra8, k2vuy, true)
MERROW_SSE_YCC(SSE_RGBA8_To_CbYCrY8_601, kRgbRgba8, k2vuy, false)
MERROW_SSE_YCC(SSE_RGBA8_To_CbYCrY8_709, kRgbRgba8, k2vuy, true)
MERROW_SSE_YCC(SSE_ARGB8_To_CbYCrY8_601, kRgbArgb8, k2vuy, false)
MERROW_SSE_YCC(SSE_ARGB8_To_CbYCrY8_709, kRgbArgb8, k2vuy, true)
MERROW_SSE_YCC(SSE_B64A_To_CbYCrY8_601, kRgbB64a, k2vuy, false)
MERROW_SSE_YCC(SSE_B64A_To_CbYCrY8_709, kRgbB64a, k2vuy, true)
MERROW_SSE_YCC(SSE_A64B_To_CbYCrY8_601, kRgbA64b, k2vuy, false)
MERROW_SSE_YCC(SSE_A64B_To_CbYCrY8_709, kRgbA64b, k2vuy, true)
MERROW_SSE_YCC(SSE_BGRF_To_CbYCrY8_601, kRgbBgrf, k2vuy, false)
MERROW_SSE_YCC(SSE_BGRF_To_CbYCrY8_709, kRgbBgrf, k2vuy, true)
MERROW_SSE_YCC(SSE_FRGB_To_CbYCrY8_601, kRgbFrgb, k2vuy, false)
MERROW_SSE_YCC(SSE_FRGB_To_CbYCrY8_709, kRgbFrgb, k2vuy, true)
MERROW_SSE_YCC(SSE_DPX_BE_To_CbYCrY8_601, kRgbDpxBe, k2vuy, false)
MERROW_SSE_YCC(SSE_DPX_BE_To_CbYCrY8_709, kRgbDpxBe, k2vuy, true)
MERROW_SSE_YCC(SSE_DPX_LE_To_CbYCrY8_601, kRgbDpxLe, k2vuy, false)
MERROW_SSE_YCC(SSE_DPX_LE_To_CbYCrY8_709, kRgbDpxLe, k2vuy, true)
MERROW_SSE_YCC(SSE_RGB48_LE_To_CbYCrY8601, kRgbRgb48Le, k2vuy, false)
MERROW_SSE_YCC(SSE_RGB48_LE_To_CbYCrY8709, kRgbRgb48Le, k2vuy, true)
MERROW_SSE_YCC(SSE_BGRA8_To_v210_601, kRgbBgra8, kV210, false)
MERROW_SSE_YCC(SSE_BGRA8_To_v210_709, kRgbBgra8, kV210, true)
MERROW_SSE_YCC(SSE_RGBA8_To_v210_601, kRgbRgba8, kV210, false)
MERROW_SSE_YCC(SSE_RGBA8_To_v210_709, kRgbRgba8, kV210, true)
MERROW_SSE_YCC(SSE_ARGB8_To_v210_601, kRgbArgb8, kV210, false)
MERROW_SSE_YCC(SSE_ARGB8_To_v210_709, kRgbArgb8, kV210, true)
MERROW_SSE_YCC(SSE_DPX_LE_To_v210_709, kRgbDpxLe, kV210, true)
MERROW_SSE_YCC(SSE_RGB48_LE_To_v210_709, kRgbRgb48Le, kV210, true)
MERROW_SSE_YCC(SSE_B64A_To_v210_601, kRgbB64a, kV210, false)
MERROW_SSE_YCC(SSE_B64A_To_v210_709, kRgbB64a, kV210, true)
MERROW_SSE_YCC(SSE_A64B_To_v210_601, kRgbA64b, kV210, false)
MERROW_SSE_YCC(SSE_A64B_To_v210_709, kRgbA64b, kV210, true)
MERROW_SSE_YCC(SSE_BGRF_To_v210_601, kRgbBgrf, kV210, false)
MERROW_SSE_YCC(SSE_BGRF_To_v210_709, kRgbBgrf, kV210, true)
MERROW_SSE_YCC(SSE_FRGB_To_v210_601, kRgbFrgb, kV210, false)
MERROW_SSE_YCC(SSE_FRGB_To_v210_709, kRgbFrgb, kV210, true)

}  // extern "C"
