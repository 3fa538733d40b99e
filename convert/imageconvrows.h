// The converters of the table-driven converter: one per (source, target)
// pair of its table, the row copy and the 8-bit RGB swizzle.
//
// Every converter takes (library or null, target, target row bytes, source,
// source row bytes, width, height) and turns the whole picture; the rows run
// on the OpenMP team. Row bytes are the distance from one row to the next.
// Callers have checked that each buffer holds height rows of at least the
// format's bytes for the width; "YV12" ignores the row bytes and holds its
// three planes back to back from the buffer start: Y (width x height, step
// width), Cr and Cb ((width / 2) x (height / 2), step width / 2).
//
// Colour: BT.601 up to 576 lines, BT.709 above (imageconvtables.h), the
// chroma of a pixel pair taken from its even pixel. Library routines are
// tried first where one exists and the picture is within its matrix (up to
// 576 lines); a missing library or a routine answering non-zero leaves the
// work to the own rows.
#pragma once

#include <cstdint>

class DynlibIpp;

using ImageRowConverter = void (*)(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                                   int64_t sourceRowBytes, int width, int height);

// The swizzle between two 8-bit RGB layouts.
enum SwizzleKind { kSwizzle3To4 = 2, kSwizzle4To3 = 3, kSwizzle3To3 = 4, kSwizzle4To4 = 5 };
// map[j] is the source byte of target byte j; for kSwizzle3To4 an entry of
// 3 or more writes the fill byte.
using ChannelMap = int[4];
void ImageSwizzle(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                  int64_t sourceRowBytes, int width, int height, uint8_t fill, const ChannelMap map, SwizzleKind kind);

// Equal layouts: each target row receives the target row bytes of its source
// row (no more than the source row bytes; the rest of a longer target row
// is zeroed).
void CopyImageRows(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);

// 8-bit 4:2:2 and "BGRA".
void Conv2vuyToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvYuy2ToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraTo2vuy(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToYuy2(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
// "2vuy" and "YUY2" both ways: the bytes of every 16-bit unit swapped.
void ConvSwapYcc422(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);

// "yuv2": full-range luma, two's-complement chroma, through the range tables.
void Conv2vuyToYuv2(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvYuy2ToYuv2(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvYuv2To2vuy(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvYuv2ToYuy2(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvYuv2ToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToYuv2(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);

// "v210".
void Conv2vuyToV210(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvYuy2ToV210(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvV210To2vuy(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvV210ToYuy2(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvV210ToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToV210(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);

// "YV12" (chroma of a row pair averaged on the way in, repeated for both
// rows on the way out).
void Conv2vuyToYv12(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvYuy2ToYv12(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvYv12To2vuy(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvYv12ToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
// Equal "YV12" pictures: the three planes.
void CopyYv12Planes(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToYv12(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);

// 10-bit RGB words (R bits 22-31, G 12-21, B 2-11): "R10k"/"R10g" big-endian,
// "r10k"/"r10g" little-endian.
void ConvRgb10SwapEndian(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvRgb10BeToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvRgb10LeToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToRgb10Be(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToRgb10Le(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);

// 16-bit and float RGB.
void ConvB48rToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgrfToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvFrgbToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvB64aToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvA64bToBgra(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgrfToRgb10Le(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvFrgbToRgb10Le(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvB64aToRgb10Le(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvA64bToRgb10Le(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToB48r(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToBgrf(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToFrgb(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToB64a(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
void ConvBgraToA64b(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);

// One character a pixel from a ramp of eight by brightness.
void ConvBgraToText(DynlibIpp*, uint8_t*, int64_t, const uint8_t*, int64_t, int, int);
