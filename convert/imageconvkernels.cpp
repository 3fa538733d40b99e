#include "convert/imageconvkernels.h"

#include <cstring>

#include "convert/convertrun.h"
#include "system/byteorder.h"

namespace {

bool UseAvx2() {
    return ConvertGetSimd() >= kConvertSimdAvx2;
}

}  // namespace

namespace kernels_scalar {

void V210To2vuy(uint8_t* target, const uint8_t* source, int width) {
    // Values run Cb0 Y0 Cr0 Y1 Cb1 Y2 ... through the words, three a word,
    // which is the "2vuy" byte order: value n goes to byte n.
    const int values = (width + 1) / 2 * 4;
    for (int n = 0; n < values; n += 3) {
        const uint32_t w = LoadLe32(source + 4 * (n / 3));
        for (int k = 0; k < 3 && n + k < values; ++k) target[n + k] = uint8_t(w >> (10 * k + 2));
    }
}

void Pack2vuyToV210(uint8_t* target, const uint8_t* source, int width, int firstGroup) {
    const int full = width / 6;
    for (int g = firstGroup; g < full; ++g) {
        const uint8_t* s = source + 12 * g;
        uint8_t* t = target + 16 * g;
        for (int k = 0; k < 4; ++k) {
            StoreLe32(t + 4 * k, uint32_t(s[3 * k]) << 2 | uint32_t(s[3 * k + 1]) << 12 | uint32_t(s[3 * k + 2]) << 22);
        }
    }
    const int rest = width - 6 * full;
    if (rest == 0) return;
    // A last group of 2 or 4 pixels (an odd width counts its last pair
    // whole): its values fill the words in order, unused fields are 0.
    const int pixels = rest + (rest & 1);
    const int values = pixels * 2;
    const uint8_t* s = source + 12 * full;
    uint8_t* t = target + 16 * full;
    for (int k = 0; k < 4; ++k) {
        uint32_t word = 0;
        for (int f = 0; f < 3; ++f) {
            const int n = 3 * k + f;
            if (n < values) word |= uint32_t(s[n]) << (10 * f + 2);
        }
        StoreLe32(t + 4 * k, word);
    }
}

}  // namespace kernels_scalar

void KernelV210To2vuy(uint8_t* target, const uint8_t* source, int width) {
    int done = 0;
    if (UseAvx2()) done = 6 * kernels_avx2::V210To2vuy(target, source, width / 6);
    kernels_scalar::V210To2vuy(target + 2 * done, source + done / 6 * 16, width - done);
}

void KernelPack2vuyToV210(uint8_t* target, const uint8_t* source, int width, int64_t paddedBytes) {
    int groups = 0;
    if (UseAvx2()) groups = kernels_avx2::Pack2vuyToV210(target, source, width / 6, int64_t(width + 1) / 2 * 4);
    kernels_scalar::Pack2vuyToV210(target, source, width, groups);
    const int64_t written = int64_t(width + 5) / 6 * 16;
    if (paddedBytes > written) std::memset(target + written, 0, size_t(paddedBytes - written));
}
