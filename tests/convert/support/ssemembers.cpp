/*
 * Lists the SSE line converters as one table and works out how many bytes a call reads and writes
 * for a given pixel count. A test walks the table, sizes its source and target buffers with the
 * two byte functions, and then calls the row's function pointer. The row's target kind decides how
 * the output is measured, and its layout and matrix fields tell the test what result to compare
 * with. The only state is the constant table, so rows and sizes can be asked for in any order.
 */
#include "tests/convert/support/ssemembers.h"

// The rows are grouped by target: RGB first, then "2vuy", then "v210". The YCbCr rows mostly come
// in pairs that differ only in the matrix, but the "v210" rows from kRgbDpxLe and kRgbRgb48Le
// exist for 709 alone, so a test must not assume a 601 partner for each 709 row. Those rows hold
// kRgbBgra8 in the "to" field just to fill it. In the RGB rows bt709 is false because no matrix
// applies.
const std::vector<SseMember>& SseLineMembers() {
    // Built once, on the first call, and kept until the program ends. C++ makes this first build
    // safe against several threads arriving together. The initializers are positional, so a new
    // field in SseMember has to be placed with every row in mind. The name string must match the
    // function beside it, as nothing checks that the two agree.
    static const std::vector<SseMember> members = {
        {"SSE_BGRA8_To_ARGB8", SSE_BGRA8_To_ARGB8, kRgbBgra8, SseTarget::kRgb, kRgbArgb8, false},
        {"SSE_ARGB8_To_BGRA8", SSE_ARGB8_To_BGRA8, kRgbArgb8, SseTarget::kRgb, kRgbBgra8, false},
        {"SSE_BGRA8_To_RGBA8", SSE_BGRA8_To_RGBA8, kRgbBgra8, SseTarget::kRgb, kRgbRgba8, false},
        {"SSE_RGBA8_To_BGRA8", SSE_RGBA8_To_BGRA8, kRgbRgba8, SseTarget::kRgb, kRgbBgra8, false},
        {"SSE_ARGB8_To_RGBA8", SSE_ARGB8_To_RGBA8, kRgbArgb8, SseTarget::kRgb, kRgbRgba8, false},
        {"SSE_RGBA8_To_ARGB8", SSE_RGBA8_To_ARGB8, kRgbRgba8, SseTarget::kRgb, kRgbArgb8, false},
        {"SSE_BGRA8_To_DPX_LE", SSE_BGRA8_To_DPX_LE, kRgbBgra8, SseTarget::kRgb, kRgbWord10Le, false},
        {"SSE_BGRA8_To_DPX_BE", SSE_BGRA8_To_DPX_BE, kRgbBgra8, SseTarget::kRgb, kRgbWord10Be, false},
        {"SSE_ARGB8_To_DPX_LE", SSE_ARGB8_To_DPX_LE, kRgbArgb8, SseTarget::kRgb, kRgbWord10Le, false},
        {"SSE_ARGB8_To_DPX_BE", SSE_ARGB8_To_DPX_BE, kRgbArgb8, SseTarget::kRgb, kRgbWord10Be, false},
        {"SSE_RGBA8_To_DPX_LE", SSE_RGBA8_To_DPX_LE, kRgbRgba8, SseTarget::kRgb, kRgbWord10Le, false},
        {"SSE_RGBA8_To_DPX_BE", SSE_RGBA8_To_DPX_BE, kRgbRgba8, SseTarget::kRgb, kRgbWord10Be, false},
        {"SSE_B64A_To_DPX_LE", SSE_B64A_To_DPX_LE, kRgbB64a, SseTarget::kRgb, kRgbWord10Le, false},
        {"SSE_B64A_To_DPX_BE", SSE_B64A_To_DPX_BE, kRgbB64a, SseTarget::kRgb, kRgbWord10Be, false},
        {"SSE_A64B_To_DPX_LE", SSE_A64B_To_DPX_LE, kRgbA64b, SseTarget::kRgb, kRgbWord10Le, false},
        {"SSE_A64B_To_DPX_BE", SSE_A64B_To_DPX_BE, kRgbA64b, SseTarget::kRgb, kRgbWord10Be, false},
        {"SSE_B64A_To_ARGB8", SSE_B64A_To_ARGB8, kRgbB64a, SseTarget::kRgb, kRgbArgb8, false},
        {"SSE_B64A_To_BGRA8", SSE_B64A_To_BGRA8, kRgbB64a, SseTarget::kRgb, kRgbBgra8, false},
        {"SSE_B64A_To_RGBA8", SSE_B64A_To_RGBA8, kRgbB64a, SseTarget::kRgb, kRgbRgba8, false},
        {"SSE_A64B_To_ARGB8", SSE_A64B_To_ARGB8, kRgbA64b, SseTarget::kRgb, kRgbArgb8, false},
        {"SSE_A64B_To_BGRA8", SSE_A64B_To_BGRA8, kRgbA64b, SseTarget::kRgb, kRgbBgra8, false},
        {"SSE_A64B_To_RGBA8", SSE_A64B_To_RGBA8, kRgbA64b, SseTarget::kRgb, kRgbRgba8, false},
        {"SSE_BGRF_To_DPX_LE", SSE_BGRF_To_DPX_LE, kRgbBgrf, SseTarget::kRgb, kRgbWord10Le, false},
        {"SSE_BGRF_To_DPX_BE", SSE_BGRF_To_DPX_BE, kRgbBgrf, SseTarget::kRgb, kRgbWord10Be, false},
        {"SSE_FRGB_To_DPX_LE", SSE_FRGB_To_DPX_LE, kRgbFrgb, SseTarget::kRgb, kRgbWord10Le, false},
        {"SSE_FRGB_To_DPX_BE", SSE_FRGB_To_DPX_BE, kRgbFrgb, SseTarget::kRgb, kRgbWord10Be, false},
        {"SSE_BGRF_To_ARGB8", SSE_BGRF_To_ARGB8, kRgbBgrf, SseTarget::kRgb, kRgbArgb8, false},
        {"SSE_FRGB_To_BGRA8", SSE_FRGB_To_BGRA8, kRgbFrgb, SseTarget::kRgb, kRgbBgra8, false},
        {"SSE_BGRF_To_BGRA8", SSE_BGRF_To_BGRA8, kRgbBgrf, SseTarget::kRgb, kRgbBgra8, false},
        {"SSE_FRGB_To_ARGB8", SSE_FRGB_To_ARGB8, kRgbFrgb, SseTarget::kRgb, kRgbArgb8, false},
        {"SSE_BGRF_To_RGBA8", SSE_BGRF_To_RGBA8, kRgbBgrf, SseTarget::kRgb, kRgbRgba8, false},
        {"SSE_FRGB_To_RGBA8", SSE_FRGB_To_RGBA8, kRgbFrgb, SseTarget::kRgb, kRgbRgba8, false},
        {"SSE_RGB48_LE_To_BGRA8", SSE_RGB48_LE_To_BGRA8, kRgbRgb48Le, SseTarget::kRgb, kRgbBgra8, false},
        {"SSE_BGRA8_To_CbYCrY8_601", SSE_BGRA8_To_CbYCrY8_601, kRgbBgra8, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_BGRA8_To_CbYCrY8_709", SSE_BGRA8_To_CbYCrY8_709, kRgbBgra8, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_RGBA8_To_CbYCrY8_601", SSE_RGBA8_To_CbYCrY8_601, kRgbRgba8, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_RGBA8_To_CbYCrY8_709", SSE_RGBA8_To_CbYCrY8_709, kRgbRgba8, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_ARGB8_To_CbYCrY8_601", SSE_ARGB8_To_CbYCrY8_601, kRgbArgb8, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_ARGB8_To_CbYCrY8_709", SSE_ARGB8_To_CbYCrY8_709, kRgbArgb8, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_B64A_To_CbYCrY8_601", SSE_B64A_To_CbYCrY8_601, kRgbB64a, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_B64A_To_CbYCrY8_709", SSE_B64A_To_CbYCrY8_709, kRgbB64a, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_A64B_To_CbYCrY8_601", SSE_A64B_To_CbYCrY8_601, kRgbA64b, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_A64B_To_CbYCrY8_709", SSE_A64B_To_CbYCrY8_709, kRgbA64b, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_BGRF_To_CbYCrY8_601", SSE_BGRF_To_CbYCrY8_601, kRgbBgrf, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_BGRF_To_CbYCrY8_709", SSE_BGRF_To_CbYCrY8_709, kRgbBgrf, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_FRGB_To_CbYCrY8_601", SSE_FRGB_To_CbYCrY8_601, kRgbFrgb, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_FRGB_To_CbYCrY8_709", SSE_FRGB_To_CbYCrY8_709, kRgbFrgb, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_DPX_BE_To_CbYCrY8_601", SSE_DPX_BE_To_CbYCrY8_601, kRgbDpxBe, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_DPX_BE_To_CbYCrY8_709", SSE_DPX_BE_To_CbYCrY8_709, kRgbDpxBe, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_DPX_LE_To_CbYCrY8_601", SSE_DPX_LE_To_CbYCrY8_601, kRgbDpxLe, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_DPX_LE_To_CbYCrY8_709", SSE_DPX_LE_To_CbYCrY8_709, kRgbDpxLe, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_RGB48_LE_To_CbYCrY8601", SSE_RGB48_LE_To_CbYCrY8601, kRgbRgb48Le, SseTarget::k2vuy, kRgbBgra8, false},
        {"SSE_RGB48_LE_To_CbYCrY8709", SSE_RGB48_LE_To_CbYCrY8709, kRgbRgb48Le, SseTarget::k2vuy, kRgbBgra8, true},
        {"SSE_BGRA8_To_v210_601", SSE_BGRA8_To_v210_601, kRgbBgra8, SseTarget::kV210, kRgbBgra8, false},
        {"SSE_BGRA8_To_v210_709", SSE_BGRA8_To_v210_709, kRgbBgra8, SseTarget::kV210, kRgbBgra8, true},
        {"SSE_RGBA8_To_v210_601", SSE_RGBA8_To_v210_601, kRgbRgba8, SseTarget::kV210, kRgbBgra8, false},
        {"SSE_RGBA8_To_v210_709", SSE_RGBA8_To_v210_709, kRgbRgba8, SseTarget::kV210, kRgbBgra8, true},
        {"SSE_ARGB8_To_v210_601", SSE_ARGB8_To_v210_601, kRgbArgb8, SseTarget::kV210, kRgbBgra8, false},
        {"SSE_ARGB8_To_v210_709", SSE_ARGB8_To_v210_709, kRgbArgb8, SseTarget::kV210, kRgbBgra8, true},
        {"SSE_DPX_LE_To_v210_709", SSE_DPX_LE_To_v210_709, kRgbDpxLe, SseTarget::kV210, kRgbBgra8, true},
        {"SSE_RGB48_LE_To_v210_709", SSE_RGB48_LE_To_v210_709, kRgbRgb48Le, SseTarget::kV210, kRgbBgra8, true},
        {"SSE_B64A_To_v210_601", SSE_B64A_To_v210_601, kRgbB64a, SseTarget::kV210, kRgbBgra8, false},
        {"SSE_B64A_To_v210_709", SSE_B64A_To_v210_709, kRgbB64a, SseTarget::kV210, kRgbBgra8, true},
        {"SSE_A64B_To_v210_601", SSE_A64B_To_v210_601, kRgbA64b, SseTarget::kV210, kRgbBgra8, false},
        {"SSE_A64B_To_v210_709", SSE_A64B_To_v210_709, kRgbA64b, SseTarget::kV210, kRgbBgra8, true},
        {"SSE_BGRF_To_v210_601", SSE_BGRF_To_v210_601, kRgbBgrf, SseTarget::kV210, kRgbBgra8, false},
        {"SSE_BGRF_To_v210_709", SSE_BGRF_To_v210_709, kRgbBgrf, SseTarget::kV210, kRgbBgra8, true},
        {"SSE_FRGB_To_v210_601", SSE_FRGB_To_v210_601, kRgbFrgb, SseTarget::kV210, kRgbBgra8, false},
        {"SSE_FRGB_To_v210_709", SSE_FRGB_To_v210_709, kRgbFrgb, SseTarget::kV210, kRgbBgra8, true},
    };
    // The reference stays valid for the whole run, so callers may keep pointers to rows and to
    // their names.
    return members;
}

// The source has no grouping of pixels: its size is the pixel count times the size of one pixel in
// the row's source layout. A count of zero or below gives 0, never a negative size.
int64_t SseSourceBytes(const SseMember& m, int count) {
    // The count is widened before the product is formed. With 8 bytes a pixel, 300,000,000 pixels
    // make 2,400,000,000 bytes, which a 32-bit int could not hold.
    return count <= 0 ? 0 : int64_t(count) * RgbPixelBytes(m.from);
}

// Answers the size of the whole output, including the padding pixels of an unfinished last group,
// so the result can be larger than the visible pixels need.
int64_t SseTargetBytes(const SseMember& m, int count) {
    // Zero has to be caught along with negative counts, so that the rounding below works on
    // positive counts only.
    if (count <= 0) return 0;
    switch (m.target) {
        // Two pixels share four bytes, and adding 1 before the division rounds an odd count up.
        // For 5 pixels this is 6 / 2 = 3 pairs, or 12 bytes; for 4 it is 5 / 2 = 2 pairs, or 8
        // bytes.
        case SseTarget::k2vuy: return int64_t(count + 1) / 2 * 4;
        // Six pixels take 16 bytes, and adding 5 rounds up to a whole group. For 6 pixels 11 / 6
        // gives one group, 16 bytes; for 7 pixels 12 / 6 gives two, 32 bytes.
        case SseTarget::kV210: return int64_t(count + 5) / 6 * 16;
        // Leaves the switch for the return below, which also keeps a return on every path.
        case SseTarget::kRgb: break;
    }
    // Four bytes a pixel holds for the 8-bit and 10-bit word layouts the RGB rows write to. The
    // "to" field is not consulted, so a row with a wider RGB target would need its own size here.
    return int64_t(count) * 4;
}
