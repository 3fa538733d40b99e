// Set-up, SSE_Memcpy and the frame drivers of the exported converter
// library. The drivers run on the converters' one team (convertrun.h), so a
// frame converted through them and one converted by the table-driven
// converter share threads and team size.
#include <omp.h>

#include <cstring>

#include "convert/convertrun.h"
#include "convert/imageconvtables.h"
#include "convert/sse/sseconv.h"

namespace {

bool HasSse3() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("sse3");
#else
    return false;
#endif
}

// Pitches are widened before they are multiplied: a doubled pitch or a
// row offset of a tall frame may not fit an int.
void RunLines(SseLineFn lineFn, void* dst, int64_t dstPitch, const void* src, int64_t srcPitch, int width,
              int height) {
    if (!lineFn || !dst || !src) return;
    ConvertFrameRows(static_cast<uint8_t*>(dst), dstPitch, static_cast<const uint8_t*>(src), srcPitch, height,
                     [&](uint8_t* t, const uint8_t* s) { lineFn(t, s, width); });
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
