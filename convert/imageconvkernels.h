// The row kernels of the hot conversions: 8-bit 4:2:2 to and from "BGRA",
// and "v210" to and from 8-bit 4:2:2. Each has a portable version and a
// vector version; the dispatching entry points pick one by ConvertGetSimd,
// and both give identical bytes (the tests hold them to it).
//
// 8-bit 4:2:2 rows come in two byte orders: "2vuy" (Cb Y0 Cr Y1) and
// "YUY2" (Y0 Cb Y1 Cr). A row of width w holds ceil(w / 2) pairs; an odd
// last pixel is written as a pair with itself and read from Y0 of its pair.
#pragma once

#include <cstdint>

#include "convert/imageconvtables.h"

enum Ycc422Order { kOrderCbYCrY = 0, kOrderYCbYCr = 1 };

// One row of width pixels: 4:2:2 to "BGRA" (alpha 255).
void KernelYcc422ToBgra(uint8_t* target, const uint8_t* source, int width, const YccDecodeMatrix& m, Ycc422Order order);
// One row of width pixels: "BGRA" to 4:2:2, chroma of each pair from its
// even pixel; alpha is ignored.
void KernelBgraToYcc422(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, Ycc422Order order);
// One row: "v210" to 4:2:2 ("2vuy" order), each 10-bit value's top 8 bits.
void KernelV210To2vuy(uint8_t* target, const uint8_t* source, int width);
// One row: "2vuy" to "v210", each 8-bit value v as v x 4. The words of a
// last partial group that carry no pixel, and the row's padding up to
// paddedBytes, are zero.
void KernelPack2vuyToV210(uint8_t* target, const uint8_t* source, int width, int64_t paddedBytes);

// The portable versions, for the dispatchers and the tests.
namespace kernels_scalar {
void Ycc422ToBgra(uint8_t* target, const uint8_t* source, int width, const YccDecodeMatrix& m, Ycc422Order order);
void BgraToYcc422(uint8_t* target, const uint8_t* source, int width, const YccEncodeMatrix& m, Ycc422Order order);
void V210To2vuy(uint8_t* target, const uint8_t* source, int width);
// Groups from firstGroup on; the vector version hands its tail here.
void Pack2vuyToV210(uint8_t* target, const uint8_t* source, int width, int firstGroup);
}  // namespace kernels_scalar

// The AVX2 versions; only called when the processor has AVX2. Each answers
// the number of whole units done (pixel pairs or six-pixel groups) and
// leaves the rest to the portable version.
namespace kernels_avx2 {
int Ycc422ToBgra(uint8_t* target, const uint8_t* source, int pairs, const YccDecodeMatrix& m, Ycc422Order order);
int BgraToYcc422(uint8_t* target, const uint8_t* source, int pairs, const YccEncodeMatrix& m, Ycc422Order order);
int V210To2vuy(uint8_t* target, const uint8_t* source, int groups);
int Pack2vuyToV210(uint8_t* target, const uint8_t* source, int groups, int64_t sourceBytes);
}  // namespace kernels_avx2
