// The exported SSE converter library: set-up, the frame drivers, the line
// converters and the dispatch table that says which line converter serves
// which pair of FourCCs.
//
// Every member is a C function exported by name from every program that
// links `convert` (the names are in sseexports.list; convert's link options
// keep and export them). Nothing in the system calls them: the engines use
// the table-driven converter, and these are the same kernels behind an
// interface for plug-ins and other modules.
//
// A line converter takes (destination row, source row, pixel count). It
// converts every pixel of the count and writes only the bytes the count
// needs: whole pixel pairs for "2vuy" (an odd last pixel is a pair of its
// own), whole six-pixel groups for "v210" (samples of the last group beyond
// the count are 0). A count of 0 or less writes nothing. Rows need no
// alignment.
//
// Colour: BT.601 and BT.709 at studio range, with the matrices of the
// table-driven converter (imageconvtables.h); the chroma of a pixel pair is
// that of its even pixel.
#pragma once

#include <cstdint>

extern "C" {

typedef void (*SseLineFn)(void* dst, const void* src, int count);
// A scaling function for SSE_Frame_Scale: one destination row r from the
// whole source picture.
typedef void (*SseScaleFn)(void* dst, int row, int dstWidth, int dstHeight, const void* src, int srcPitch,
                            int srcWidth, int srcHeight);

// Set-up. SSE_Initialize answers false on a processor without SSE3; the
// colour matrices are built once, on first use.
bool SSE_Initialize(void);
// Sets the converters' team size to n within 1 and the processor count,
// then answers what SSE_Initialize answers.
bool SSE_Initialize_WithMaxcores(int n);
// The converters' team size.
int SSE_QueryCoreCount(void);
// Copies len bytes (nothing for len <= 0); any alignment.
void SSE_Memcpy(void* dst, const void* src, int len);

// Frame drivers: lineFn over rows 0..height-1 (pitches in bytes) on the
// converters' team; the frame is complete when the call returns.
void SSE_Frame(SseLineFn lineFn, void* dst, int dstPitch, const void* src, int srcPitch, int width, int height);
// Source rows 0, 2, 4, ... into destination rows 0, 1, 2, ... (height / 2
// rows).
void SSE_Frame_HalfRes(SseLineFn lineFn, void* dst, int dstPitch, const void* src, int srcPitch, int width,
                       int height);
// scaleFn once for every destination row.
void SSE_Frame_Scale(SseScaleFn scaleFn, void* dst, int dstPitch, int dstWidth, int dstHeight, const void* src,
                     int srcPitch, int srcWidth, int srcHeight);

// RGB repacking. DPX targets: one 32-bit word a pixel, R in bits 22-31, G
// 12-21, B 2-11. 8-bit components widen to 10 bits by repeating their top
// bits (255 -> 1023); 16-bit components have full scale 32767; floats are
// limited to 0..1 (NaN as 0) and truncated.
void SSE_BGRA8_To_ARGB8(void* dst, const void* src, int count);  // also SSE_ARGB8_To_BGRA8
void SSE_ARGB8_To_BGRA8(void* dst, const void* src, int count);
void SSE_BGRA8_To_RGBA8(void* dst, const void* src, int count);  // also SSE_RGBA8_To_BGRA8
void SSE_RGBA8_To_BGRA8(void* dst, const void* src, int count);
void SSE_ARGB8_To_RGBA8(void* dst, const void* src, int count);
void SSE_RGBA8_To_ARGB8(void* dst, const void* src, int count);
void SSE_BGRA8_To_DPX_LE(void* dst, const void* src, int count);
void SSE_BGRA8_To_DPX_BE(void* dst, const void* src, int count);
void SSE_ARGB8_To_DPX_LE(void* dst, const void* src, int count);
void SSE_ARGB8_To_DPX_BE(void* dst, const void* src, int count);
void SSE_RGBA8_To_DPX_LE(void* dst, const void* src, int count);
void SSE_RGBA8_To_DPX_BE(void* dst, const void* src, int count);
void SSE_B64A_To_DPX_LE(void* dst, const void* src, int count);
void SSE_B64A_To_DPX_BE(void* dst, const void* src, int count);
void SSE_A64B_To_DPX_LE(void* dst, const void* src, int count);
void SSE_A64B_To_DPX_BE(void* dst, const void* src, int count);
void SSE_B64A_To_ARGB8(void* dst, const void* src, int count);
void SSE_B64A_To_BGRA8(void* dst, const void* src, int count);
void SSE_B64A_To_RGBA8(void* dst, const void* src, int count);
void SSE_A64B_To_ARGB8(void* dst, const void* src, int count);
void SSE_A64B_To_BGRA8(void* dst, const void* src, int count);
void SSE_A64B_To_RGBA8(void* dst, const void* src, int count);
void SSE_BGRF_To_DPX_LE(void* dst, const void* src, int count);
void SSE_BGRF_To_DPX_BE(void* dst, const void* src, int count);
void SSE_FRGB_To_DPX_LE(void* dst, const void* src, int count);
void SSE_FRGB_To_DPX_BE(void* dst, const void* src, int count);
void SSE_BGRF_To_ARGB8(void* dst, const void* src, int count);  // also SSE_FRGB_To_BGRA8
void SSE_BGRF_To_BGRA8(void* dst, const void* src, int count);  // also SSE_FRGB_To_ARGB8
void SSE_BGRF_To_RGBA8(void* dst, const void* src, int count);
void SSE_FRGB_To_ARGB8(void* dst, const void* src, int count);
void SSE_FRGB_To_BGRA8(void* dst, const void* src, int count);
void SSE_FRGB_To_RGBA8(void* dst, const void* src, int count);
// Little-endian 16-bit R, G, B: the high byte of each word, alpha 255.
void SSE_RGB48_LE_To_BGRA8(void* dst, const void* src, int count);

// RGB to 4:2:2 YCbCr. 8-bit indexes for "2vuy" targets, 10-bit for
// "v210": 8-bit components x 4, 16-bit min (v, 32767) >> 7 or >> 5, RGB48
// words >> 8 or >> 6, floats x 255 or x 1023 limited and truncated, and the
// DPX-style words (R in bits 0-9, G 10-19, B 20-29) their top 8 bits or all
// 10.
void SSE_BGRA8_To_CbYCrY8_601(void* dst, const void* src, int count);
void SSE_BGRA8_To_CbYCrY8_709(void* dst, const void* src, int count);
void SSE_RGBA8_To_CbYCrY8_601(void* dst, const void* src, int count);
void SSE_RGBA8_To_CbYCrY8_709(void* dst, const void* src, int count);
void SSE_ARGB8_To_CbYCrY8_601(void* dst, const void* src, int count);
void SSE_ARGB8_To_CbYCrY8_709(void* dst, const void* src, int count);
void SSE_B64A_To_CbYCrY8_601(void* dst, const void* src, int count);
void SSE_B64A_To_CbYCrY8_709(void* dst, const void* src, int count);
void SSE_A64B_To_CbYCrY8_601(void* dst, const void* src, int count);
void SSE_A64B_To_CbYCrY8_709(void* dst, const void* src, int count);
void SSE_BGRF_To_CbYCrY8_601(void* dst, const void* src, int count);
void SSE_BGRF_To_CbYCrY8_709(void* dst, const void* src, int count);
void SSE_FRGB_To_CbYCrY8_601(void* dst, const void* src, int count);
void SSE_FRGB_To_CbYCrY8_709(void* dst, const void* src, int count);
void SSE_DPX_BE_To_CbYCrY8_601(void* dst, const void* src, int count);
void SSE_DPX_BE_To_CbYCrY8_709(void* dst, const void* src, int count);
void SSE_DPX_LE_To_CbYCrY8_601(void* dst, const void* src, int count);
void SSE_DPX_LE_To_CbYCrY8_709(void* dst, const void* src, int count);
void SSE_RGB48_LE_To_CbYCrY8601(void* dst, const void* src, int count);
void SSE_RGB48_LE_To_CbYCrY8709(void* dst, const void* src, int count);
void SSE_BGRA8_To_v210_601(void* dst, const void* src, int count);
void SSE_BGRA8_To_v210_709(void* dst, const void* src, int count);
void SSE_RGBA8_To_v210_601(void* dst, const void* src, int count);
void SSE_RGBA8_To_v210_709(void* dst, const void* src, int count);
void SSE_ARGB8_To_v210_601(void* dst, const void* src, int count);
void SSE_ARGB8_To_v210_709(void* dst, const void* src, int count);
void SSE_DPX_LE_To_v210_709(void* dst, const void* src, int count);
void SSE_RGB48_LE_To_v210_709(void* dst, const void* src, int count);
void SSE_B64A_To_v210_601(void* dst, const void* src, int count);
void SSE_B64A_To_v210_709(void* dst, const void* src, int count);
void SSE_A64B_To_v210_601(void* dst, const void* src, int count);
void SSE_A64B_To_v210_709(void* dst, const void* src, int count);
void SSE_BGRF_To_v210_601(void* dst, const void* src, int count);
void SSE_BGRF_To_v210_709(void* dst, const void* src, int count);
void SSE_FRGB_To_v210_601(void* dst, const void* src, int count);
void SSE_FRGB_To_v210_709(void* dst, const void* src, int count);

// 4:2:2 YCbCr to RGB, alpha 255. The odd pixel of a pair takes the
// truncated mean of its pair's chroma and the next pair's; the last pair of
// the row, which has no next pair inside the row, keeps its own. Rounded
// to nearest. 10-bit samples are limited to studio range. DPX YCbCr words
// hold three samples from bits 22-31 down; a row reads only the words of
// its pairs. An odd last pixel is Y0 of its pair.
void SSE_CbYCrY8_601_To_RGBA8(void* dst, const void* src, int count);
void SSE_CbYCrY8_601_To_BGRA8(void* dst, const void* src, int count);
void SSE_CbYCrY8_709_To_BGRA8(void* dst, const void* src, int count);
void SSE_v210_601_To_RGBA8(void* dst, const void* src, int count);
void SSE_v210_601_To_BGRA8(void* dst, const void* src, int count);
void SSE_v210_601_To_ARGB8(void* dst, const void* src, int count);
void SSE_v210_709_To_RGBA8(void* dst, const void* src, int count);
void SSE_v210_709_To_BGRA8(void* dst, const void* src, int count);
void SSE_v210_709_To_ARGB8(void* dst, const void* src, int count);
void SSE_DPX_LE_CbYCrY10_709_To_BGRA8(void* dst, const void* src, int count);
void SSE_DPX_BE_CbYCrY10_709_To_BGRA8(void* dst, const void* src, int count);
// Half width: source pixels 0, 2, 4, ... of the count (ceil(count / 2)
// pixels written), each with its pair's chroma, or each word's top bits.
void SSE_DPX_LE_CbYCrY10_709_To_BGRA8_HalfRes(void* dst, const void* src, int count);
void SSE_DPX_BE_CbYCrY10_709_To_BGRA8_HalfRes(void* dst, const void* src, int count);
// DPX RGB words (R bits 22-31, G 12-21, B 2-11): each component's top 8
// bits, alpha 255.
void SSE_DPX_BGRA8_LE(void* dst, const void* src, int count);
void SSE_DPX_BGRA8_BE(void* dst, const void* src, int count);
void SSE_DPX_LE_To_BGRA8_HalfRes(void* dst, const void* src, int count);
void SSE_DPX_BE_To_BGRA8_HalfRes(void* dst, const void* src, int count);
// Each 8-bit sample v as v x 4; whole six-pixel groups, fields past the
// count 0.
void SSE_CbYCrY8_To_v210(void* dst, const void* src, int count);
// Convert nothing: the target is left as it was.
void SSE_v210_709_To_DPX_LE(void* dst, const void* src, int count);
void SSE_v210_709_To_DPX_BE(void* dst, const void* src, int count);

// Scaling functions for SSE_Frame_Scale. Bilinear: any 8-bit four-byte
// layout, every byte interpolated in place. The camera-raw scalers (the
// frame format is in sseraw.cpp) write nothing unless the source is 2178
// rows of 3860 or 4116 samples, and the half-size one also unless
// dstHeight is 1080; it writes at most dstWidth pixels.
void SSE_Scale_BGRA_to_BGRA_Bilinear(void* dst, int row, int dstWidth, int dstHeight, const void* src, int srcPitch,
                                     int srcWidth, int srcHeight);
void SSE_Scale_CannonRaw_to_BGRA8_NearestPixel(void* dst, int row, int dstWidth, int dstHeight, const void* src,
                                               int srcPitch, int srcWidth, int srcHeight);
void SSE_Scale_CannonRaw_to_BGRA8_NearestPixel2(void* dst, int row, int dstWidth, int dstHeight, const void* src,
                                                int srcPitch, int srcWidth, int srcHeight);
void SSE_Scale_CannonRaw_to_BGRA8_HalfRes(void* dst, int row, int dstWidth, int dstHeight, const void* src,
                                          int srcPitch, int srcWidth, int srcHeight);
// Three camera-raw rows with their row padding (width 3860: 1287 words a
// row) into three packed rows; width 4116 has no padding and is copied.
void SSE_CanonAligned_to_CanonRaw(void* dst, const void* src, int width);
// Every three rows of a frame of width 3860 or 4116 through the function
// above; any other width does nothing.
void SSE_Frame_CanonAligned_to_CanonRaw(void* dst, const void* src, int width, int height);

// The callback form of 8-bit 4:2:2 to RGB. The table function fills the
// luma, Cb and Cr tables (256 entries of four floats {alpha, blue, green,
// red}, summed per pixel); the reader gives a pair's Y0, Cb, Y1 and Cr;
// the writer takes one pixel's lanes and the destination position. Prints
// the sizes of the basic types first. count / 2 pairs; the last pair's odd
// pixel keeps its own chroma, so nothing past the last pair is read.
typedef void (*Sse444TableFn)(const float** luma, const float** cb, const float** cr);
typedef void (*Sse444ReadFn)(const void* src, int* y0, int* cb, int* y1, int* cr);
typedef void (*Sse444WriteFn)(int alpha, int blue, int green, int red, void* dst);
void SSE_422_8_To_444_T(void* dst, const void* src, int count, Sse444TableFn tableFn, Sse444ReadFn readFn,
                        Sse444WriteFn writeFn, int srcStep, int dstStep);

}  // extern "C"

// The dispatch table: which line converter serves which pair of FourCCs
// (first character in the highest byte) for which pictures. Rows keep
// their numbers; a row whose converter is not built yet has none.
enum SseMatrix : uint32_t { kSseMatrix601 = 0, kSseMatrix709 = 1, kSseMatrixAny = 2 };
struct sseConvEntry {
    SseLineFn converter;
    uint32_t source;
    uint32_t target;
    SseMatrix matrix;
};
constexpr int kSseConvEntryCount = 62;
extern const sseConvEntry kSseConvTable[kSseConvEntryCount];
