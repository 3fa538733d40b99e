/*
 * Computes the byte tables and colour matrices for converting between full and studio range, once
 * per process, and hands out references to them. The first call of GetImageConvTables runs Build;
 * the two matrix getters go through it and choose by picture height, so 576 lines get BT.601 and
 * 577 get BT.709. BuildImageRangeTables is separate: it shapes a StreamsLut of its own on each
 * call and fills the caller's arrays.
 */
#include "convert/imageconvtables.h"

#include <cmath>

#include "convert/imagelut.h"

namespace {

// Luma weights of the two recommendations.
struct Weights {
    double kr, kb;
};
constexpr Weights kBt601{0.299, 0.114};
constexpr Weights kBt709{0.2126, 0.0722};

// Green takes the rest of the weights, so the luma row sums to 219 / 255 and white reaches 16 +
// 219 = 235. Each chroma row sums to 0, which puts greys at 128.
YccEncodeMatrix Encode(Weights w) {
    const double kg = 1.0 - w.kr - w.kb;
    const double ys = 219.0 / 255.0, cs = 224.0 / 255.0;
    YccEncodeMatrix m;
    m.yR = float(ys * w.kr);
    m.yG = float(ys * kg);
    m.yB = float(ys * w.kb);
    m.cbR = float(-cs * w.kr / (2.0 * (1.0 - w.kb)));
    m.cbG = float(-cs * kg / (2.0 * (1.0 - w.kb)));
    m.cbB = float(cs / 2.0);
    m.crR = float(cs / 2.0);
    m.crG = float(-cs * kg / (2.0 * (1.0 - w.kr)));
    m.crB = float(-cs * w.kb / (2.0 * (1.0 - w.kr)));
    return m;
}

// Inverts Encode: the green terms come from solving the luma equation for G, hence the division by
// kg.
YccDecodeMatrix Decode(Weights w) {
    const double kg = 1.0 - w.kr - w.kb;
    const double cs = 255.0 / 224.0;
    YccDecodeMatrix m;
    m.luma = float(255.0 / 219.0);
    m.rCr = float(cs * 2.0 * (1.0 - w.kr));
    m.gCb = float(-cs * 2.0 * (1.0 - w.kb) * w.kb / kg);
    m.gCr = float(-cs * 2.0 * (1.0 - w.kr) * w.kr / kg);
    m.bCb = float(cs * 2.0 * (1.0 - w.kb));
    return m;
}

// Clamps before the cast, as converting an out-of-range double to a byte is undefined. Expanding
// luma 0 gives about -18.6, which becomes 0.
uint8_t Code(double v) {
    const double r = std::floor(v + 0.5);
    return uint8_t(r < 0.0 ? 0.0 : r > 255.0 ? 255.0 : r);
}

ImageConvTables Build() {
    ImageConvTables t{};
    // Straight 8-bit studio-range arithmetic, rounded to nearest. (Going
    // through the 10-bit curves of BuildImageRangeTables scales 8-bit codes
    // by 1023 / 255 but places black and white at 64 and 940, which makes
    // expanded luma up to 2 codes too bright.)
    for (int i = 0; i < 256; ++i) {
        t.lumaCompress8[i] = Code(16.0 + i * 219.0 / 255.0);
        t.lumaExpand8[i] = Code((i - 16) * 255.0 / 219.0);
        t.chromaCompress8[i] = Code(16.0 + i * 224.0 / 255.0);
        t.chromaExpand8[i] = Code((i - 16) * 255.0 / 224.0);
    }
    // Needs its own loop: i ^ 0x80 reaches entries that the first loop would not have filled yet.
    // Flipping the top bit moves the neutral 128 to 0 and back.
    for (int i = 0; i < 256; ++i) {
        t.chromaExpandSigned8[i] = uint8_t(t.chromaExpand8[i] ^ 0x80);
        t.chromaCompressSigned8[i] = t.chromaCompress8[i ^ 0x80];
    }
    t.encode601 = Encode(kBt601);
    t.encode709 = Encode(kBt709);
    t.decode601 = Decode(kBt601);
    t.decode709 = Decode(kBt709);
    return t;
}

}  // namespace

const ImageConvTables& GetImageConvTables() {
    static const ImageConvTables tables = Build();
    return tables;
}

const YccEncodeMatrix& YccEncodeFor(int height) {
    const ImageConvTables& t = GetImageConvTables();
    return YccUses709(height) ? t.encode709 : t.encode601;
}

const YccDecodeMatrix& YccDecodeFor(int height) {
    const ImageConvTables& t = GetImageConvTables();
    return YccUses709(height) ? t.decode709 : t.decode601;
}

void BuildImageRangeTables(bool compress, float black, float white, uint8_t* bytes256, int32_t* ints1024,
                           int32_t* ints1024To8, int32_t* ints256) {
    StreamsLut lut;
    lut.Reset();
    lut.SetBlack(black);
    lut.SetWhite(white);
    // Both operations read the points, so these have to be set first. The three curves stay equal,
    // so exporting the first is enough.
    if (compress) {
        lut.Compress();
    } else {
        lut.Stretch();
    }
    lut.ExportBytes(bytes256, nullptr, nullptr);
    lut.ExportInts(ints1024, nullptr, nullptr);
    lut.ExportInts8(ints1024To8, nullptr, nullptr);
    lut.ExportInts256(ints256, nullptr, nullptr);
}
