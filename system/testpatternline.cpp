/*
 * Turns 10-bit 4:2:2 lines into the bytes of a frame-buffer format. A line is filled or unpacked
 * into the working line, may be masked, goes through ConvertPatternLine into a converted line, and
 * WritePatternLine places that in the frame. For the raw formats the converted line is an
 * intermediate of 16-bit RGB records from which one component a pixel is picked, so both steps
 * must be given the same format and width. No state is kept between calls: the caller owns the
 * buffers and sizes them with PatternWorkingSamples and PatternConvertedBytes.
 */
#include "system/testpatternline.h"

#include "system/byteorder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace testpattern {

const uint32_t kPatternFormats[17] = {
    kV210, k2vuy,  kBGRA,       kARGB, kRGB10Word, kYUY2,  kRGBA,        kR10k,        kYCbCr10BE,
    kr10k, kRGB12, kRGB10Split, kb48r, kRaw10Word, kRaw16, kRaw10Stream, kRaw12Stream,
};

namespace {

constexpr uint16_t kBlackY = 64;
constexpr uint16_t kNeutral = 512;
constexpr uint16_t kRecordAlpha = 940;  // alpha of the 10-bit and 16-bit RGB records

// Rounds up, so an odd width ends in a whole pair whose second pixel lies outside the picture:
// width 5 gives 3 pairs, 12 samples.
size_t Pairs(uint32_t width) { return (size_t(width) + 1) / 2; }
size_t V210Groups(uint32_t pixels) { return (size_t(pixels) + 5) / 6; }

// Studio-range YCbCr to full-range RGB, R = (y * Y + crR * Cr) / 65536 and so
// on, with y = Y - 64 and the chroma centred on 512. The 8-bit rows scale
// white (876) to 255, the 10-bit rows to 1020; chroma terms are the matrix's
// Kr/Kb terms at the same scale (full chroma swing 896).
struct RgbMatrix {
    int64_t y, crR, cbG, crG, cbB;
    int max;
};

// Chroma factors are stored positive, so the green ones are subtracted where they are used. White
// comes to 876 * 76309 / 65536 = 1020, four times the 8-bit 255; luma above white can still reach
// the limit of 1023.
constexpr RgbMatrix kRgb10Bt601 = {76309, 104597, 25674, 53279, 132201, 1023};
constexpr RgbMatrix kRgb10Bt709 = {76309, 117489, 13975, 34925, 138438, 1023};
constexpr RgbMatrix kRgb8Bt601 = {19078, 26150, 6419, 13320, 33051, 255};
constexpr RgbMatrix kRgb8Bt709 = {19078, 29372, 3494, 8731, 34610, 255};

// x / 65536 rounded half away from zero.
int64_t Round16(int64_t x) { return x >= 0 ? (x + 32768) >> 16 : -((-x + 32768) >> 16); }

// Saturated chroma and luma outside 64 to 940 give results beyond the range; without both limits
// they would wrap when narrowed to the output fields.
int Clamp(int64_t v, int max) { return int(std::min<int64_t>(std::max<int64_t>(v, 0), max)); }

// Calls emit(j, R, G, B) for every pixel of the working line. Each pixel uses
// its own luma; an even pixel its pair's chroma, an odd pixel the average of
// its pair's and the next pair's (its own pair's at the end of the line).
template <typename Emit>
void ForEachRgb(const uint16_t* line, uint32_t width, const RgbMatrix& m, Emit emit) {
    const size_t pairs = Pairs(width);
    for (uint32_t j = 0; j < width; ++j) {
        const size_t p = j / 2;
        const uint16_t* pair = line + 4 * p;
        int cb = pair[0];
        int cr = pair[2];
        // The bound keeps the last odd pixel from reading a pair beyond the picture. At width 4,
        // pixel 1 averages pairs 0 and 1, while pixel 3 keeps the chroma of pair 1. The average is
        // cut, not rounded: 512 and 515 give 513.
        if ((j & 1) && p + 1 < pairs) {
            cb = (cb + pair[4]) >> 1;
            cr = (cr + pair[6]) >> 1;
        }
        // The luma is widened to a signed type before black is taken off, since samples below 64
        // must go negative.
        const int64_t y = m.y * (int64_t(line[2 * size_t(j) + 1]) - kBlackY);
        const int64_t u = cb - kNeutral;
        const int64_t v = cr - kNeutral;
        emit(j, Clamp(Round16(y + m.crR * v), m.max), Clamp(Round16(y - m.cbG * u - m.crG * v), m.max),
             Clamp(Round16(y + m.cbB * u), m.max));
    }
}

// Little-endian bit stream writer for the 10- and 12-bit packings.
class BitWriter {
public:
    explicit BitWriter(uint8_t* out) : m_out(out) {}
    // The mask stops stray high bits of a value from spilling into its successor. New bits go
    // above those still waiting, at most seven, and whole bytes leave from the bottom: 0xABC then
    // 0x123 at 12 bits come out as BC, 3A, 12. The shift in the mask needs bits below 32.
    void Put(uint32_t value, int bits) {
        m_acc |= uint64_t(value & ((1u << bits) - 1)) << m_count;
        m_count += bits;
        while (m_count >= 8) {
            *m_out++ = uint8_t(m_acc);
            m_acc >>= 8;
            m_count -= 8;
        }
    }
    // Writes a last partial byte with its upper bits 0; without this call the end of a line that
    // does not fill whole bytes would be lost.
    void Flush() {
        if (m_count > 0) *m_out++ = uint8_t(m_acc);
        m_acc = 0;
        m_count = 0;
    }

private:
    uint8_t* m_out;
    uint64_t m_acc = 0;
    int m_count = 0;
};

// The 16-bit R, G and B of pixel j in a converted raw line.
uint16_t RawComponent(const uint8_t* records, uint32_t j, int component) {
    static const int kOffset[3] = {4, 2, 0};  // R, G, B within (B, G, R, alpha)
    return LoadLe16(records + 8 * size_t(j) + kOffset[component]);
}

// Component (0 R, 1 G, 2 B) of a Bayer site, by phase, line parity and pixel
// parity.
int BayerComponent(int32_t lineOption, uint32_t n, uint32_t j) {
    static const int kPhase[4][2][2] = {
        {{0, 1}, {1, 2}},  // RGGB
        {{1, 0}, {2, 1}},  // GRBG
        {{2, 1}, {1, 0}},  // BGGR
        {{1, 2}, {0, 1}},  // GBRG
    };
    const int phase = (lineOption >= 2 && lineOption <= 4) ? lineOption - 1 : 0;
    return kPhase[phase][n & 1][j & 1];
}

}  // namespace

uint64_t GetPatternRowBytes(uint32_t pixelFormat, uint32_t width) {
    const uint64_t w = width;
    switch (pixelFormat) {
    case kV210:
    case kYCbCr10BE:
        // Rows are padded to whole blocks of 48 pixels, 128 bytes each: 1920 gives 5120 bytes,
        // 1280 is raised to 1296 and gives 3456. Multiplying before dividing by 3 keeps the result
        // exact.
        return (w + 47) / 48 * 48 * 8 / 3;
    case k2vuy:
    case kYUY2:
        return 2 * w;
    case kBGRA:
    case kARGB:
    case kRGB10Word:
    case kRGBA:
    case kR10k:
    case kr10k:
    case kRGB10Split:
        return 4 * w;
    case kRGB12:
        // 36 bits a pixel; an odd width needs the half byte of its last pixel.
        return (w * 36 + 7) / 8;
    case kb48r:
    case kRaw10Word:
    case kRaw16:
    case kRaw10Stream:
    case kRaw12Stream:
        // The raw formats report the size of a 16-bit RGB line; the lines WritePatternLine lays
        // down are closer together, see PatternLinePitch.
        return 6 * w;
    default:
        return 0;
    }
}

// At least one group, so width 0 still gives a usable buffer of 12 samples. Width 1280 needs 214
// groups, 2568 samples, though its pixels fill 2560.
size_t PatternWorkingSamples(uint32_t width) { return std::max<size_t>(V210Groups(width), 1) * 12; }

// The 8 bytes a pixel serve the raw records and also cover odd widths, where the 8-bit 4:2:2
// formats write a whole last pair: width 5 writes 12 bytes although its frame line has 10.
size_t PatternConvertedBytes(uint32_t pixelFormat, uint32_t width) {
    const size_t records = 8 * size_t(width);
    const size_t group = 16;  // one "v210" group, the smallest whole unit any format writes
    return std::max<size_t>({records, size_t(GetPatternRowBytes(pixelFormat, width)), group});
}

// Samples between the last pair and the end of the last six-pixel group are left as they were;
// PackV210Line does not read them.
void FillPatternLine(uint16_t* line, uint16_t y, uint16_t cb, uint16_t cr, uint32_t width) {
    const size_t pairs = Pairs(width);
    for (size_t p = 0; p < pairs; ++p) {
        line[4 * p] = cb;
        line[4 * p + 1] = y;
        line[4 * p + 2] = cr;
        line[4 * p + 3] = y;
    }
}

void UnpackV210Line(const uint8_t* packed, uint16_t* line, uint32_t pixels) {
    const size_t words = V210Groups(pixels) * 4;
    for (size_t w = 0; w < words; ++w) {
        const uint8_t* p = packed + 4 * w;
        const uint32_t v = LoadLe32(p);
        line[3 * w] = uint16_t(v & 0x3ff);
        line[3 * w + 1] = uint16_t((v >> 10) & 0x3ff);
        line[3 * w + 2] = uint16_t((v >> 20) & 0x3ff);
    }
}

void PackV210Line(const uint16_t* line, uint8_t* packed, uint32_t pixels) {
    const size_t words = V210Groups(pixels) * 4;
    const size_t used = 4 * Pairs(pixels);
    // For 8 pixels two groups of 24 samples are packed but 16 are in use, so samples 16 to 23
    // become 0. The mask keeps an oversized sample out of its neighbour's bits.
    auto sample = [&](size_t i) -> uint32_t { return i < used ? line[i] & 0x3ffu : 0u; };
    for (size_t w = 0; w < words; ++w) {
        const size_t s = 3 * w;
        StoreLe32(packed + 4 * w, sample(s) | sample(s + 1) << 10 | sample(s + 2) << 20);
    }
}

void MaskPatternLine(uint16_t* line, int mode, uint32_t width) {
    // Mode 7 would keep all three components, so leaving the line alone is the same result.
    if (mode < 0 || mode > 6) return;
    const bool keepY = mode & 1, keepCb = mode & 2, keepCr = mode & 4;
    const size_t pairs = Pairs(width);
    for (size_t p = 0; p < pairs; ++p) {
        uint16_t* s = line + 4 * p;
        if (!keepCb) s[0] = kNeutral;
        if (!keepY) s[1] = s[3] = kBlackY;
        if (!keepCr) s[2] = kNeutral;
    }
}

// Expects components of 0 to 255, which keeps luma within 64 to 940 and chroma within 64 to 960.
// Pure red with BT.709 has luma 54.213 and gives Y 250, Cb 409, Cr 960.
YCbCr10 RgbToYCbCr10(int r, int g, int b, bool bt709) {
    const double kr = bt709 ? 0.2126 : 0.299;
    const double kb = bt709 ? 0.0722 : 0.114;
    const double kg = 1.0 - kr - kb;
    const double luma = kr * r + kg * g + kb * b;  // 0..255
    const double yScale = 876.0 / 255.0, cScale = 896.0 / 255.0;
    YCbCr10 out;
    out.y = uint16_t(std::lround(luma * yScale) + kBlackY);
    out.cb = uint16_t(std::lround((b - luma) / (2.0 * (1.0 - kb)) * cScale) + kNeutral);
    out.cr = uint16_t(std::lround((r - luma) / (2.0 * (1.0 - kr)) * cScale) + kNeutral);
    return out;
}

void ConvertPatternLine(const uint16_t* line, uint8_t* converted, uint32_t width, uint32_t pixelFormat,
                        bool bt709) {
    // The 8-bit matrix serves kBGRA, kARGB and kRGBA; the other RGB outputs, raw records included,
    // start from 10-bit values and shift them to their width.
    const RgbMatrix& m8 = bt709 ? kRgb8Bt709 : kRgb8Bt601;
    const RgbMatrix& m10 = bt709 ? kRgb10Bt709 : kRgb10Bt601;
    const size_t pairs = Pairs(width);
    uint8_t* out = converted;

    // The 8-bit RGB formats are full range, so their alpha is an opaque 255.
    switch (pixelFormat) {
    case kV210:
        PackV210Line(line, out, width);
        break;
    case k2vuy:
        // Dropping two bits maps the 10-bit levels onto the 8-bit ones: 64 to 16, 512 to 128, 940
        // to 235.
        for (size_t s = 0; s < 4 * pairs; ++s) out[s] = uint8_t(line[s] >> 2);
        break;
    case kYUY2:
        for (size_t p = 0; p < pairs; ++p) {
            const uint16_t* s = line + 4 * p;
            uint8_t* o = out + 4 * p;
            o[0] = uint8_t(s[1] >> 2);
            o[1] = uint8_t(s[0] >> 2);
            o[2] = uint8_t(s[3] >> 2);
            o[3] = uint8_t(s[2] >> 2);
        }
        break;
    case kBGRA:
        ForEachRgb(line, width, m8, [&](uint32_t j, int r, int g, int b) {
            uint8_t* o = out + 4 * size_t(j);
            o[0] = uint8_t(b), o[1] = uint8_t(g), o[2] = uint8_t(r), o[3] = 255;
        });
        break;
    case kARGB:
        ForEachRgb(line, width, m8, [&](uint32_t j, int r, int g, int b) {
            uint8_t* o = out + 4 * size_t(j);
            o[0] = 255, o[1] = uint8_t(r), o[2] = uint8_t(g), o[3] = uint8_t(b);
        });
        break;
    case kRGBA:
        ForEachRgb(line, width, m8, [&](uint32_t j, int r, int g, int b) {
            uint8_t* o = out + 4 * size_t(j);
            o[0] = uint8_t(r), o[1] = uint8_t(g), o[2] = uint8_t(b), o[3] = 255;
        });
        break;
    case kRGB10Word:
        ForEachRgb(line, width, m10, [&](uint32_t j, int r, int g, int b) {
            StoreLe32(out + 4 * size_t(j), uint32_t(b) << 20 | uint32_t(g) << 10 | uint32_t(r));
        });
        break;
    case kR10k:
        ForEachRgb(line, width, m10, [&](uint32_t j, int r, int g, int b) {
            StoreBe32(out + 4 * size_t(j), uint32_t(r) << 22 | uint32_t(g) << 12 | uint32_t(b) << 2);
        });
        break;
    case kr10k:
        ForEachRgb(line, width, m10, [&](uint32_t j, int r, int g, int b) {
            StoreLe32(out + 4 * size_t(j), uint32_t(r) << 22 | uint32_t(g) << 12 | uint32_t(b) << 2);
        });
        break;
    case kYCbCr10BE: {
        const size_t words = V210Groups(width) * 4;
        const size_t used = 4 * pairs;
        // Unused samples become 0 as in PackV210Line, but here the first of three samples takes
        // the top bits of the word.
        auto sample = [&](size_t i) -> uint32_t { return i < used ? line[i] & 0x3ffu : 0u; };
        for (size_t w = 0; w < words; ++w) {
            const size_t s = 3 * w;
            StoreBe32(out + 4 * w, sample(s) << 22 | sample(s + 1) << 12 | sample(s + 2) << 2);
        }
        break;
    }
    // Pixels are not byte aligned, so this depends on ForEachRgb visiting them in rising order.
    // White 1020 is stored as 4080.
    case kRGB12: {
        BitWriter bits(out);
        ForEachRgb(line, width, m10, [&](uint32_t, int r, int g, int b) {
            // The top 12 bits of the 16-bit components.
            bits.Put(uint32_t(r) << 2, 12);
            bits.Put(uint32_t(g) << 2, 12);
            bits.Put(uint32_t(b) << 2, 12);
        });
        bits.Flush();
        break;
    }
    case kRGB10Split:
        ForEachRgb(line, width, m10, [&](uint32_t j, int r, int g, int b) {
            uint8_t* o = out + 4 * size_t(j);
            o[0] = uint8_t(b >> 2);
            o[1] = uint8_t(g >> 2);
            o[2] = uint8_t(r >> 2);
            // The low bit pairs go B, G, R from the bottom. B 5, G 6, R 7 give three bytes of 1
            // and then 1 + 8 + 48 = 57.
            o[3] = uint8_t((b & 3) | (g & 3) << 2 | (r & 3) << 4);
        });
        break;
    case kb48r:
        ForEachRgb(line, width, m10, [&](uint32_t j, int r, int g, int b) {
            uint8_t* o = out + 6 * size_t(j);
            StoreLe16(o, uint16_t(r << 6));
            StoreLe16(o + 2, uint16_t(g << 6));
            StoreLe16(o + 4, uint16_t(b << 6));
        });
        break;
    case kRaw10Word:
    case kRaw16:
    case kRaw10Stream:
    case kRaw12Stream:
        ForEachRgb(line, width, m10, [&](uint32_t j, int r, int g, int b) {
            // The record layout must match kOffset in RawComponent. The alpha is not read back, so
            // it does not reach the frame.
            uint8_t* o = out + 8 * size_t(j);
            StoreLe16(o, uint16_t(b << 6));
            StoreLe16(o + 2, uint16_t(g << 6));
            StoreLe16(o + 4, uint16_t(r << 6));
            StoreLe16(o + 6, kRecordAlpha);
        });
        break;
    default:
        break;
    }
}

// Both 10-bit raw formats use the word pitch, 2560 bytes at width 1920. The bit stream fills 2400
// of these and leaves the rest of the line unwritten.
uint64_t PatternLinePitch(uint32_t pixelFormat, uint32_t width, uint64_t lineBytes) {
    const uint64_t w = width;
    switch (pixelFormat) {
    case kRaw10Word:
    case kRaw10Stream:
        return (w + 2) / 3 * 4;
    case kRaw16:
        // A third of the RGB line size: 6 bytes a pixel become the 2 of a single sample.
        return lineBytes / 3;
    case kRaw12Stream:
        // Two samples in three bytes; an odd width ends in half a byte, which
        // must not spill into the next line.
        return (w * 12 + 7) / 8;
    default:
        return lineBytes;
    }
}

void WritePatternLine(uint32_t pixelFormat, int32_t lineOption, uint32_t n, uint32_t width, uint64_t lineBytes,
                      uint8_t* frame, const uint8_t* converted) {
    uint8_t* out = frame + size_t(n) * PatternLinePitch(pixelFormat, width, lineBytes);
    auto sample = [&](uint32_t j) { return RawComponent(converted, j, BayerComponent(lineOption, n, j)); };

    switch (pixelFormat) {
    case kRaw10Word:
        for (uint32_t j = 0; j < width; j += 3) {
            uint32_t word = 0;
            // Sample k sits at bit 2 + 10 * k, and the shift by 6 undoes the one made in
            // ConvertPatternLine. At width 4 the second word holds one sample and zeros.
            for (uint32_t k = 0; k < 3 && j + k < width; ++k) word |= uint32_t(sample(j + k) >> 6) << (2 + 10 * k);
            StoreLe32(out + 4 * size_t(j / 3), word);
        }
        break;
    case kRaw16:
        for (uint32_t j = 0; j < width; ++j) StoreLe16(out + 2 * size_t(j), sample(j));
        break;
    case kRaw10Stream: {
        BitWriter bits(out);
        for (uint32_t j = 0; j < width; ++j) bits.Put(sample(j) >> 6, 10);
        bits.Flush();
        break;
    }
    case kRaw12Stream: {
        BitWriter bits(out);
        // Keeps the top 12 of 16 bits, so a white record of 65280 becomes 4080.
        for (uint32_t j = 0; j < width; ++j) bits.Put(sample(j) >> 4, 12);
        bits.Flush();
        break;
    }
    default:
        // The size copied is the caller's lineBytes, so the converted line must hold at least that
        // many bytes.
        std::memcpy(out, converted, size_t(lineBytes));
        break;
    }
}

}  // namespace testpattern
