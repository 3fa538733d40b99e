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
