// Set-up, SSE_Memcpy and the frame drivers of the exported converter
// library. The drivers run on the converters' one team (convertrun.h), so a
// frame converted through them and one converted by the table-driven
// converter share threads and team size.
#include <omp.h>

#include <cstring>

#include "convert/convertrun.h"
#include "convert/imageconvtables.h"
#include "convert/sse/sseconv.h"
#include "convert/sse/ssepixelwise.h"

namespace {

bool HasSse3() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse3");
#else
    return false;
#endif
}

// The most pixels one call of a pixel-wise converter is given: its loop
// costs nothing more past this, and the kernels' byte offsets stay small.
constexpr int kPixelsPerCall = 1 << 18;

// Rows that follow each other with nothing between them, converted by a
// converter that takes each pixel on its own, go to it as one line a
// block of rows. Each call costs its dispatch, its set-up and a loop end
// the processor does not foresee; at memory speed a call a row cost a
// 1080-line 8-bit reorder 3 to 5% against one call a frame, which put it
// behind swscale (which moves such a frame in one piece).
bool RunJoinedLines(SseLineFn lineFn, uint8_t* dst, int64_t dstPitch, const uint8_t* src, int64_t srcPitch,
                    int width, int height) {
    int sourceBytes = 0, targetBytes = 0;
    if (width <= 0 || !SseLineIsPixelwise(lineFn, &sourceBytes, &targetBytes)) return false;
    if (srcPitch != int64_t(sourceBytes) * width || dstPitch != int64_t(targetBytes) * width) return false;
    const int rowsPerCall = width < kPixelsPerCall ? kPixelsPerCall / width : 1;
    ConvertRows(height, [&](int first, int end) {
        for (int r = first; r < end; r += rowsPerCall) {
            const int rows = end - r < rowsPerCall ? end - r : rowsPerCall;
            lineFn(dst + r * dstPitch, src + r * srcPitch, rows * width);
        }
    });
    return true;
}

// Pitches are widened before they are multiplied: a doubled pitch or a
// row offset of a tall frame may not fit an int.
void RunLines(SseLineFn lineFn, void* dst, int64_t dstPitch, const void* src, int64_t srcPitch, int width,
              int height) {
    if (!lineFn || !dst || !src) return;
    uint8_t* const out = static_cast<uint8_t*>(dst);
    const uint8_t* const in = static_cast<const uint8_t*>(src);
    if (RunJoinedLines(lineFn, out, dstPitch, in, srcPitch, width, height)) return;
    ConvertFrameRows(out, dstPitch, in, srcPitch, height, [&](uint8_t* t, const uint8_t* s) { lineFn(t, s, width); });
}

}  // namespace

extern "C" {

bool SSE_Initialize(void) {
    if (!HasSse3()) return false;
    // The matrices are built once, on first use, and only read afterwards:
    // rebuilding them while converters read them would race.
    GetImageConvTables();
    return true;
}

bool SSE_Initialize_WithMaxcores(int n) {
    const int processors = omp_get_num_procs();
    ConvertSetThreadCount(n < 1 ? 1 : n > processors ? processors : n);
    return SSE_Initialize();
}

int SSE_QueryCoreCount(void) {
    return ConvertGetThreadCount();
}

void SSE_Memcpy(void* dst, const void* src, int len) {
    if (len > 0) std::memcpy(dst, src, size_t(len));
}

void SSE_Frame(SseLineFn lineFn, void* dst, int dstPitch, const void* src, int srcPitch, int width, int height) {
    RunLines(lineFn, dst, dstPitch, src, srcPitch, width, height);
}

void SSE_Frame_HalfRes(SseLineFn lineFn, void* dst, int dstPitch, const void* src, int srcPitch, int width,
                       int height) {
    RunLines(lineFn, dst, dstPitch, src, 2 * int64_t(srcPitch), width, height / 2);
}

void SSE_Frame_Scale(SseScaleFn scaleFn, void* dst, int dstPitch, int dstWidth, int dstHeight, const void* src,
                     int srcPitch, int srcWidth, int srcHeight) {
    if (!scaleFn || !dst || !src) return;
    uint8_t* const out = static_cast<uint8_t*>(dst);
    ConvertRows(dstHeight, [&](int first, int end) {
        for (int r = first; r < end; ++r) {
            scaleFn(out + r * int64_t(dstPitch), r, dstWidth, dstHeight, src, srcPitch, srcWidth, srcHeight);
        }
    });
}

}  // extern "C"
