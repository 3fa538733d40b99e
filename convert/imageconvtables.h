// The process-wide tables of the table-driven converter: the byte tables
// between studio range and the full range of "yuv2", and the colour
// matrices.
//
// Matrices: BT.601 for pictures of up to 576 lines, BT.709 above, in both
// directions, at studio range (Y 16-235, Cb Cr 16-240). Each value is
// rounded to nearest after the whole sum is formed, so white is Y 235 and
// (128, 235, 128) is RGB 255. The coefficients are single-precision floats
// and the sums are formed in one fixed order; the scalar rows and the
// vector kernels use the same operations, so they give identical bytes.
#pragma once

#include <cstdint>

struct YccEncodeMatrix {
    // Y = yR R + yG G + yB B + 16; Cb, Cr likewise around 128.
    float yR, yG, yB;
    float cbR, cbG, cbB;
    float crR, crG, crB;
};

struct YccDecodeMatrix {
    // With y = Y - 16, cb = Cb - 128, cr = Cr - 128 and t = y x luma:
    // R = t + cr x rCr, G = (t + cb x gCb) + cr x gCr, B = t + cb x bCb.
    float luma;
    float rCr;
    float gCb, gCr;
    float bCb;
};

struct ImageConvTables {
    uint8_t lumaCompress8[256];          // full range to studio luma: 0 -> 16, 255 -> 235
    uint8_t lumaExpand8[256];            // studio luma to full range
    uint8_t chromaCompress8[256];        // full range to studio chroma: 0 -> 16, 255 -> 240
    uint8_t chromaExpand8[256];          // studio chroma to full range
    uint8_t chromaExpandSigned8[256];    // studio chroma to two's complement ("yuv2")
    uint8_t chromaCompressSigned8[256];  // two's complement to studio chroma
    YccEncodeMatrix encode601, encode709;
    YccDecodeMatrix decode601, decode709;
};

// Built on first use (thread-safe), read-only afterwards.
const ImageConvTables& GetImageConvTables();

// The picture height above which the BT.709 matrices apply.
constexpr int kYccSdMaxLines = 576;
inline bool YccUses709(int height) {
    return height > kYccSdMaxLines;
}
const YccEncodeMatrix& YccEncodeFor(int height);
const YccDecodeMatrix& YccDecodeFor(int height);

// One range mapping from a StreamsLut reset to identity, its black and
// white points set and then compressed (or stretched); any output may be
// null. bytes256[i] = trunc ((curve[i8] + 0.5) / 4), ints1024[i] =
// trunc (curve[i]), ints1024To8[i] = that >> 2, ints256[i] = trunc
// (curve[i8] + 0.5), with i8 = trunc (i x 1023 / 255).
void BuildImageRangeTables(bool compress, float black, float white, uint8_t* bytes256, int32_t* ints1024,
                           int32_t* ints1024To8, int32_t* ints256);
