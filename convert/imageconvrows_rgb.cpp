// RGB converters: the row copy, the 8-bit swizzle, 10-bit words, 16-bit and
// float components, and the character ramp.
//
// 8-bit values are widened by repeating their top bits (v x 1023 / 255 for
// 10 bits, v x 257 for 16 bits, v / 255 for floats), so full scale stays
// full scale; the narrowing readers keep the top bits, so a value survives
// the round trip.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "convert/convertrun.h"
#include "convert/imageconvkernels.h"
#include "convert/imageconvrows.h"
#include "convert/ippcalls.h"
#include "system/byteorder.h"

namespace {

// Going through memcpy lets p lie at any byte address: a row buffer promises no float alignment,
// and a store through a cast pointer would also break the aliasing rules.
inline void PutFloat(uint8_t* p, float f) {
    std::memcpy(p, &f, 4);
}

// Every row through the repacking kernel, which the exported line
// converters share.
void RepackRows(uint8_t* target, int64_t targetRowBytes, RgbLayout to, const uint8_t* source, int64_t sourceRowBytes,
                RgbLayout from, int width, int height) {
    // The lambda holds width and both layouts by reference, so it relies on ConvertFrameRows
    // finishing every row before it returns. Target and source layouts have the same type, so
    // exchanging them would still compile and turn the conversion round.
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height,
                     [&](uint8_t* t, const uint8_t* s) { KernelRgbRepack(t, to, s, from, width); });
}

// Scales to a full scale of 32767, not 65535, rounded to nearest by the added 127. 255 gives
// exactly 32767, 0 stays 0, and 128 gives (4194176 + 127) / 255 = 16448. The largest product, 255
// x 32767, fits easily in 32 bits.
inline uint32_t ByteToShort(uint8_t v) {
    return (uint32_t(v) * 32767 + 127) / 255;
}

// Component places: byte offsets (or element indexes) of B, G, R, A.
struct Places {
    // The fields run B, G, R, A, unlike RgbPlaces, which starts with R; the brace lists below
    // depend on this order. The writers multiply the index by 4 for floats and by 2 for words.
    int b, g, r, a;
};
constexpr Places kBgra{0, 1, 2, 3};
// Alpha comes first and blue last, so blue starts at byte 12 of a float pixel and at byte 6 of a
// word pixel.
constexpr Places kArgb{3, 2, 1, 0};

// Runs pixel (target pixel, source pixel) over every pixel of a picture.
template <class Pixel>
void EachPixel(uint8_t* target, int64_t targetRowBytes, int targetSize, const uint8_t* source, int64_t sourceRowBytes,
               int sourceSize, int width, int height, Pixel pixel) {
    // Only width x targetSize bytes of a row are written here; padding behind them is not touched
    // by this loop. Rows may run on several threads that share the one pixel object, so it must
    // keep no changing state.
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height, [&](uint8_t* t, const uint8_t* s) {
        for (int x = 0; x < width; ++x) pixel(t + x * targetSize, s + x * sourceSize);
    });
}

// The source is read as B, G, R, A bytes and only the target place depends on out, so one body
// serves both float orders. Alpha is scaled like the colours.
void BgraToFloat(uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes, int width,
                 int height, Places out) {
    EachPixel(target, targetRowBytes, 16, source, sourceRowBytes, 4, width, height,
              [out](uint8_t* t, const uint8_t* s) {
                  // The float nearest to 1 / 255. 255 times it rounds to exactly 1.0, so full
                  // scale is kept without a division for each component.
                  constexpr float k = 0.003921568859f;
                  PutFloat(t + 4 * out.b, float(s[0]) * k);
                  PutFloat(t + 4 * out.g, float(s[1]) * k);
                  PutFloat(t + 4 * out.r, float(s[2]) * k);
                  PutFloat(t + 4 * out.a, float(s[3]) * k);
              });
}

// Same scheme as BgraToFloat with two-byte elements; an opaque alpha of 255 becomes 32767.
void BgraToShort(uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes, int width,
                 int height, Places out) {
    EachPixel(target, targetRowBytes, 8, source, sourceRowBytes, 4, width, height, [out](uint8_t* t, const uint8_t* s) {
        StoreLe16(t + 2 * out.b, uint16_t(ByteToShort(s[0])));
        StoreLe16(t + 2 * out.g, uint16_t(ByteToShort(s[1])));
        StoreLe16(t + 2 * out.r, uint16_t(ByteToShort(s[2])));
        StoreLe16(t + 2 * out.a, uint16_t(ByteToShort(s[3])));
    });
}

}  // namespace

void CopyImageRows(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source, int64_t sourceRowBytes,
                   int, int height) {
    // The shorter row sets the length, so neither side runs past its own row. With 128 target and
    // 120 source bytes, 120 are copied and 8 zeroed; the other way round the last 8 source bytes
    // are dropped. Width is not needed, since padding is copied along with the pixels.
    const int64_t bytes = std::min(targetRowBytes, sourceRowBytes);
    ConvertFrameRows(target, targetRowBytes, source, sourceRowBytes, height, [&](uint8_t* t, const uint8_t* s) {
        std::memcpy(t, s, size_t(bytes));
        if (targetRowBytes > bytes) std::memset(t + bytes, 0, size_t(targetRowBytes - bytes));
    });
}

// Three of the four kinds try a library routine first and return if it succeeds. Any other outcome
// reaches the loop at the end, which writes every pixel again, whatever a failed routine left in
// the target.
void ImageSwizzle(DynlibIpp* ipp, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                  int64_t sourceRowBytes, int width, int height, uint8_t fill, const ChannelMap map, SwizzleKind kind) {
    const int ts = int(targetRowBytes), ss = int(sourceRowBytes);
    switch (kind) {
        case kSwizzle3To4:
            if (auto fn = ipp::Function<ipp::SwapChannels3To4Fn>(ipp, DynlibIpp::kSwapChannels_8u_C3C4R)) {
                int order[4];
                // The library writes the fill value only for order value 3 and leaves the target
                // byte alone for larger ones, so larger entries are brought down to 3.
                for (int j = 0; j < 4; ++j) order[j] = std::min(map[j], 3);
                if (fn(source, ss, target, ts, {width, height}, order, fill) == ipp::kNoError) return;
            }
            break;
        case kSwizzle4To3:
            if (ipp && ipp->IsOpen() &&
                ipp->SwapChannels_8u_C4C3R(source, ss, target, ts, map, width, height) == ipp::kNoError) {
                return;
            }
            break;
        case kSwizzle3To3:
            if (ipp && ipp->IsOpen() &&
                ipp->SwapChannels_8u_C3R(source, ss, target, ts, map, width, height) == ipp::kNoError) {
                return;
            }
            break;
        case kSwizzle4To4: break;
    }
    const int in = kind == kSwizzle4To3 || kind == kSwizzle4To4 ? 4 : 3;
    const int out = kind == kSwizzle3To4 || kind == kSwizzle4To4 ? 4 : 3;
    int m[4];
    // An entry outside the source pixel becomes -1 and later yields the fill byte, so no
    // neighbouring pixel is read. With kSwizzle3To4, map {2, 1, 0, 3} and fill 255, source bytes
    // 10, 20, 30 come out as 30, 20, 10, 255. With four source bytes, entry 3 is valid and copies
    // the fourth.
    for (int j = 0; j < 4; ++j) m[j] = map[j] >= 0 && map[j] < in ? map[j] : -1;
    EachPixel(target, targetRowBytes, out, source, sourceRowBytes, in, width, height,
              [&](uint8_t* t, const uint8_t* s) {
                  for (int j = 0; j < out; ++j) t[j] = m[j] >= 0 ? s[m[j]] : fill;
              });
}

void ConvRgb10SwapEndian(DynlibIpp*, uint8_t* target, int64_t targetRowBytes, const uint8_t* source,
                         int64_t sourceRowBytes, int width, int height) {
    // Reversing four bytes is its own inverse, so this one routine serves both directions.
    EachPixel(target, targetRowBytes, 4, source, sourceRowBytes, 4, width, height,
              [](uint8_t* t, const uint8_t* s) { StoreLe32(t, LoadBe32(s)); });
}

void ConvRgb10BeToBgra(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbBgra8, s, sr, kRgbWord10Be, w, h);
}
void ConvRgb10LeToBgra(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbBgra8, s, sr, kRgbWord10Le, w, h);
}
void ConvBgraToRgb10Be(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbWord10Be, s, sr, kRgbBgra8, w, h);
}
void ConvBgraToRgb10Le(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbWord10Le, s, sr, kRgbBgra8, w, h);
}

void ConvB48rToBgra(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbBgra8, s, sr, kRgbRgb48Le, w, h);
}

void ConvBgraToB48r(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    EachPixel(t, tr, 6, s, sr, 4, w, h, [](uint8_t* o, const uint8_t* i) {
        // Red is taken from byte 2 to turn B, G, R into R, G, B, and alpha is dropped. The product
        // repeats the byte in both halves, 0x80 to 0x8080, and its maximum of 65535 just fits the
        // word.
        StoreLe16(o, uint16_t(i[2] * 257));
        StoreLe16(o + 2, uint16_t(i[1] * 257));
        StoreLe16(o + 4, uint16_t(i[0] * 257));
    });
}

void ConvBgrfToBgra(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbBgra8, s, sr, kRgbBgrf, w, h);
}
void ConvFrgbToBgra(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbBgra8, s, sr, kRgbFrgb, w, h);
}
void ConvBgrfToRgb10Le(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbWord10Le, s, sr, kRgbBgrf, w, h);
}
void ConvFrgbToRgb10Le(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbWord10Le, s, sr, kRgbFrgb, w, h);
}
void ConvB64aToBgra(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbBgra8, s, sr, kRgbB64a, w, h);
}
void ConvA64bToBgra(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbBgra8, s, sr, kRgbA64b, w, h);
}
void ConvB64aToRgb10Le(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbWord10Le, s, sr, kRgbB64a, w, h);
}
void ConvA64bToRgb10Le(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    RepackRows(t, tr, kRgbWord10Le, s, sr, kRgbA64b, w, h);
}
void ConvBgraToBgrf(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    BgraToFloat(t, tr, s, sr, w, h, kBgra);
}
void ConvBgraToFrgb(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    BgraToFloat(t, tr, s, sr, w, h, kArgb);
}
void ConvBgraToB64a(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    BgraToShort(t, tr, s, sr, w, h, kBgra);
}
void ConvBgraToA64b(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    BgraToShort(t, tr, s, sr, w, h, kArgb);
}

void ConvBgraToText(DynlibIpp*, uint8_t* t, int64_t tr, const uint8_t* s, int64_t sr, int w, int h) {
    static const uint8_t kRamp[8] = {' ', '.', ';', '-', '+', '%', '@', '#'};
    // Green weighs twice as much as blue or red. The sum is at most 127 + 127 + 255 = 509, and 509
    // / 64 is 7, the last ramp entry, so the index needs no clamp. Grey 128 gives 256 / 64 = 4, a
    // plus sign. Alpha plays no part, and no line end is written.
    EachPixel(t, tr, 1, s, sr, 4, w, h,
              [](uint8_t* o, const uint8_t* i) { o[0] = kRamp[(i[0] / 2 + i[2] / 2 + i[1]) / 64]; });
}
