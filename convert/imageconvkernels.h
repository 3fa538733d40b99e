// The row kernels of the hot conversions: 8- and 10-bit 4:2:2 to RGB, every RGB
// layout to 4:2:2 ("2vuy", "YUY2" or "v210") and to other RGB layouts, and
// "v210" to and from 8-bit 4:2:2. The table-driven converter and the
// exported line converters both run on them. Each has a portable version
// and a vector version; the dispatching entry points pick one by
// ConvertGetSimd, and both give identical bytes (the tests hold them to it).
//
// 8-bit 4:2:2 rows come in two byte orders: "2vuy" (Cb Y0 Cr Y1) and
// "YUY2" (Y0 Cb Y1 Cr). A row of width w holds ceil(w / 2) pairs; an odd
// last pixel is written as a pair with itself and read from Y0 of its pair.
#pragma once

#include <cstdint>

#include "convert/imageconvlayouts.h"
#include "convert/imageconvtables.h"

enum Ycc422Order { kOrderCbYCrY = 0, kOrderYCbYCr = 1 };

// Sources of the 4:2:2 to RGB kernel: 8-bit pairs in either order, or
// 10-bit samples three to a 32-bit word in the "2vuy" sample order (Cb Y0
// Cr Y1): "v210" (first sample in bits 0-9, little-endian words) or DPX
// (first sample in bits 22-31, words of either byte order).
enum YccSource { kYccSource2vuy, kYccSourceYuy2, kYccSourceV210, kYccSourceDpxLe, kYccSourceDpxBe };
// The chroma of the odd pixel of a pair: the pair's own, or the truncated
// mean of the pair's and the next pair's. The last pair of a row has no
// next pair and keeps its own.
enum ChromaSiting { kChromaOfPair = 0, kChromaAveraged = 1 };

// The bytes of a 4:2:2 row of width pixels that the decoding kernels read:
// ceil(width / 2) pairs, and for the 10-bit sources the words that hold
// their samples (DPX rows end there; "v210" rows are longer).
int64_t YccSourceRowBytes(YccSource from, int width);

// One row of width pixels: 4:2:2 to an 8-bit RGB layout with alpha
// ("BGRA", "RGBA" or "ARGB"), alpha 255. With y = Y - black, cb = Cb -
// centre, cr = Cr - centre in 8-bit units (10-bit samples are first limited
// to studio range and scaled by 0.25, which is exact), the matrix of
// YccDecodeMatrix, rounded to nearest and limited to 0..255. 8-bit samples
// are not limited. An odd last pixel is Y0 of its pair. Every pixel of the
// count is written, nothing past it.
void KernelYccToRgb(uint8_t* target, RgbLayout to, const uint8_t* source, YccSource from, int width,
                    const YccDecodeMatrix& m, ChromaSiting siting);
// Half width: source pixels 0, 2, 4, ... of the count (ceil(width / 2)
// pixels), each with its pair's chroma.
void KernelYccToRgbHalf(uint8_t* target, RgbLayout to, const uint8_t* source, YccSource from, int width,
                        const YccDecodeMatrix& m);
// One row of width pixels: 8-bit 4:2:2 to "BGRA", the pair's chroma for both
// of its pixels.
inline void KernelYcc422ToBgra(uint8_t* target, const uint8_t* source, int width, const YccDecodeMatrix& m,
                               Ycc422Order order) {
    KernelYccToRgb(target, kRgbBgra8, source, order == kOrderCbYCrY ? kYccSource2vuy : kYccSourceYuy2, width, m,
                   kChromaOfPair);
}

// Targets of the RGB to YCbCr kernel: 8-bit 4:2:2 in either order, or
// "v210" (10-bit samples, six pixels to four little-endian words).
enum YccPacking { kPacking2vuy = 0, kPackingYuy2 = 1, kPackingV210 = 2 };

// One row of width pixels of an RGB layout (any but the 10-bit words) to
// 4:2:2, chroma of each pair from its even pixel, alpha ignored. Each
// component first becomes an index of the target's depth: 8-bit values as
// they are (x 4 for "v210"), 16-bit min (v, 32767) >> 7 (>> 5), RGB48 >> 8
// (>> 6), floats x 255 (x 1023) limited to the range and truncated (NaN as
// 0), DPX-style fields their top 8 bits (all 10). Then, for the matrix m,
// ((r yR + g yG) + b yB) + black in single precision, rounded to nearest
// (ties to even) and limited to studio range. An odd last pixel is a pair
// of its own: its Y repeats in "2vuy" and "YUY2", and "v210" samples past
// the width are 0. Writes whole pairs, or whole six-pixel groups, only.
void KernelRgbToYcc(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, RgbLayout from,
                    YccPacking to);
// One row of width pixels from one RGB layout to another, without a
// colour matrix: to an 8-bit layout from any but the DPX-style words, or to
// 10-bit words from the same. 8-bit values widen to 10 bits by repeating
// their top bits; 16-bit components (full scale 32767) keep min (v, 32767)
// >> 7 (>> 5), RGB48 words their high bits, 10-bit words their top 8 bits;
// floats x 255 (x 1023) limited (NaN as 0) and truncated; alpha 255 where
// the source has none. Every pixel is written.
void KernelRgbRepack(uint8_t* target, RgbLayout to, const uint8_t* source, RgbLayout from, int width);
// One row: "v210" to 4:2:2 ("2vuy" order), each 10-bit value's top 8 bits.
void KernelV210To2vuy(uint8_t* target, const uint8_t* source, int width);
// One row: "2vuy" to "v210", each 8-bit value v as v x 4. The words of a
// last partial group that carry no pixel, and the row's padding up to
// paddedBytes, are zero.
void KernelPack2vuyToV210(uint8_t* target, const uint8_t* source, int width, int64_t paddedBytes);

// The portable versions, for the dispatchers and the tests.
namespace kernels_scalar {
// Decodes the first pixels of a run of 4:2:2 samples in "2vuy" order (one
// sample a 16-bit unit, 8- or 10-bit); the odd pixel of pair p may read the
// chroma of pair p + 1 when p + 1 < validPairs.
void DecodeSamples(uint8_t* target, RgbLayout to, const uint16_t* samples, int pixels, int validPairs, bool tenBit,
                   const YccDecodeMatrix& m, ChromaSiting siting);
void RgbToYcc(uint8_t* target, const uint8_t* source, int width, int firstPixel, const YccEncodeMatrix& m,
              RgbLayout from, YccPacking to);
void RgbRepack(uint8_t* target, RgbLayout to, const uint8_t* source, RgbLayout from, int width, int firstPixel);
void V210To2vuy(uint8_t* target, const uint8_t* source, int width);
// Groups from firstGroup on; the vector version hands its tail here.
void Pack2vuyToV210(uint8_t* target, const uint8_t* source, int width, int firstGroup);
}  // namespace kernels_scalar

// The AVX2 versions; only called when the processor has AVX2. Each answers
// the number of whole units done (pixel pairs or six-pixel groups) and
// leaves the rest to the portable version.
namespace kernels_avx2 {
// A whole row; answers the pairs done (all of them).
int YccToRgb(uint8_t* target, RgbLayout to, const uint8_t* source, YccSource from, int width,
             const YccDecodeMatrix& m, ChromaSiting siting);
// Answers the pixels done, from the row's start.
int RgbToYcc(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, RgbLayout from,
             YccPacking to);
int RgbRepack(uint8_t* target, RgbLayout to, const uint8_t* source, RgbLayout from, int width);
int V210To2vuy(uint8_t* target, const uint8_t* source, int groups);
int Pack2vuyToV210(uint8_t* target, const uint8_t* source, int groups, int64_t sourceBytes);
}  // namespace kernels_avx2

// The AVX-512 versions of the kernels whose rows AVX2 leaves short of
// their goals; only called when ConvertGetSimd answers kConvertSimdAvx512.
// The others run on their AVX2 versions there.
namespace kernels_avx512 {
// A whole row; answers the pairs done (all of them).
int YccToRgb(uint8_t* target, RgbLayout to, const uint8_t* source, YccSource from, int width,
             const YccDecodeMatrix& m, ChromaSiting siting);
// Answers the pixels done from the row's start (whole "v210" groups, or
// whole pairs), or 0 for the sources it leaves to the AVX2 version.
int RgbToYcc(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, RgbLayout from,
             YccPacking to);
// The 8-bit orders among each other: answers width (the whole row), or 0
// for the layouts it leaves to the AVX2 version.
int RgbRepack(uint8_t* target, RgbLayout to, const uint8_t* source, RgbLayout from, int width);
}  // namespace kernels_avx512
