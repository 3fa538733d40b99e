/*
 * Answers questions about pixel and audio formats from one constant table, and fills lines with a
 * colour or with silence. Set looks a code up once and keeps the row index, through which the
 * getters and fill methods then read; a code that is not found leaves them on row 0. The free
 * functions scan the same table without an object, so its order decides which code they give.
 * FillPixels picks a writer by colour model and component depth; the writer builds one pixel or
 * group in the format's byte order, and Repeat copies it along the line.
 */
#include "streams/values/fourcc.h"

#include "system/byteorder.h"
#include "system/widetext.h"

#include <cstdio>
#include <cstring>

namespace {

// Takes exactly four characters plus the terminator, so a shorter literal does not compile; "rgb "
// therefore carries its trailing blank.
constexpr uint32_t F(const char (&text)[5]) { return StreamsFourccCode(text); }

// One format. Rows that share a base are aliases of one layout: "UYVY" and "uyvy" both have base
// "2vuy". The writers compare base, not fourcc, so a new alias needs only the right base and the
// same layout fields. For audio rows a "pixel" is one sample of one channel.
struct FourccRow {
    uint32_t fourcc;
    uint32_t base;
    const char* description;
    int kind;
    int groupBytes;   // a line is pixels x groupBytes / groupPixels bytes
    int groupPixels;
    int bitsPerPixel;
    int bitsPerComponent;
    uint8_t bigEndian;
    uint8_t isFloat;
    // 0 also stands in rows that have no number of their own, so it does not identify a format.
    int pixelFormat;
    int model;
    int indices[4];  // RGB: R, G, B, alpha positions; 4:2:2: first luma, first chroma
    // Mask of the container lists that offer this row; a row with 0 can still be found by its code
    // but appears in no container list.
    int containers;
};

constexpr int V = kFourccKindVideo;
constexpr int A = kFourccKindAudio;
constexpr int RGB = kColorModelRgb;
constexpr int YCC = kColorModelYcc;
constexpr int AVI = kContainerAvi;
constexpr int MOV = kContainerMov;
constexpr int WAV = kContainerWav;

// Row order matters: lookups take the first matching row.
const FourccRow kRows[StreamsFourcc::kRowCount] = {
    /*  0 */ {kFourccUnknown, kFourccUnknown, "????", 0, 0, 0, 0, 0, 0, 0, 0, 0, {0, 0, 0, 0}, 0},
    // Three little-endian 16-bit values R, G, B, as the converters read it.
    /*  1 */ {F("b48r"), F("b48r"), "16 bit RGB", V, 6, 1, 48, 16, 0, 0, 24, RGB, {0, 1, 2, 3}, 0},
    /*  2 */ {F("BGRA"), F("BGRA"), "8 bit BGRA", V, 4, 1, 32, 8, 0, 0, 3, RGB, {2, 1, 0, 3}, 0},
    /*  3 */ {F("ABGR"), F("ABGR"), "8 bit ABGR", V, 4, 1, 32, 8, 0, 0, 0, RGB, {3, 2, 1, 0}, 0},
    /*  4 */ {F("RGBA"), F("RGBA"), "8 bit RGBA", V, 4, 1, 32, 8, 0, 0, 7, RGB, {0, 1, 2, 3}, 0},
    /*  5 */ {F("ARGB"), F("ARGB"), "8 bit RGBA", V, 4, 1, 32, 8, 0, 0, 4, RGB, {1, 2, 3, 0}, 0},
    /*  6 */ {F("bgrA"), F("BGRA"), "8 bit BGRA", V, 4, 1, 32, 8, 0, 0, 3, RGB, {2, 1, 0, 3}, 0},
    /*  7 */ {F("rgba"), F("RGBA"), "8 bit RGBA", V, 4, 1, 32, 8, 0, 0, 7, RGB, {0, 1, 2, 3}, 0},
    /*  8 */ {F("argB"), F("ARGB"), "8 bit RGBA", V, 4, 1, 32, 8, 0, 0, 4, RGB, {1, 2, 3, 0}, 0},
    /*  9 */ {F("rgb "), F("rgb "), "8 bit Apple 'rgb '", V, 3, 1, 24, 8, 0, 0, 13, RGB, {0, 1, 2, 3}, 0},
    /* 10 */ {F("24BG"), F("24BG"), "8 bit BGR", V, 3, 1, 24, 8, 0, 0, 14, RGB, {2, 1, 0, 4}, 0},
    /* 11 */ {24, F("rgb "), "8 bit RGB", V, 3, 1, 24, 8, 0, 0, 13, RGB, {0, 1, 2, 4}, MOV},
    /* 12 */ {32, F("ARGB"), "8 bit RGBA", V, 4, 1, 32, 8, 0, 0, 4, RGB, {1, 2, 3, 0}, MOV},
    /* 13 */ {F("R10g"), F("R10g"), "10 bit BE Log RGB", V, 4, 1, 32, 10, 0, 0, 0, RGB, {0, 0, 0, 0}, 0},
    /* 14 */ {F("R10k"), F("R10k"), "10 bit BE RGB", V, 4, 1, 32, 10, 0, 0, 8, RGB, {0, 0, 0, 0}, AVI | MOV},
    /* 15 */ {F("r10g"), F("r10g"), "10 bit LE Log RGB", V, 4, 1, 32, 10, 0, 0, 0, RGB, {0, 0, 0, 0}, 0},
    /* 16 */ {F("r10k"), F("r10k"), "10 bit LE RGB", V, 4, 1, 32, 10, 0, 0, 16, RGB, {0, 0, 0, 0}, 0},
    /* 17 */ {F("r11k"), F("r10k"), "10 bit LE RGB (r10k)", V, 4, 1, 32, 10, 0, 0, 16, RGB, {0, 0, 0, 0}, 0},
    /* 18 */ {F("2vuy"), F("2vuy"), "8 bit YCbCr", V, 2, 1, 16, 8, 0, 0, 2, YCC, {1, 0, 0, 0}, MOV},
    /* 19 */ {F("UYVY"), F("2vuy"), "8 bit UYVY", V, 2, 1, 16, 8, 0, 0, 2, YCC, {1, 0, 0, 0}, AVI},
    /* 20 */ {F("uyvy"), F("2vuy"), "8 bit uyvy", V, 2, 1, 16, 8, 0, 0, 2, YCC, {1, 0, 0, 0}, 0},
    /* 21 */ {F("2Vuy"), F("2vuy"), "8 bit 2Vuy", V, 2, 1, 16, 8, 0, 0, 2, YCC, {1, 0, 0, 0}, 0},
    /* 22 */ {F("yuvs"), F("YUY2"), "8 bit yuvs", V, 2, 1, 16, 8, 0, 0, 6, YCC, {0, 1, 0, 0}, 0},
    /* 23 */ {F("YUY2"), F("YUY2"), "8 bit YUY2", V, 2, 1, 16, 8, 0, 0, 6, YCC, {0, 1, 0, 0}, 0},
    /* 24 */ {F("YUYV"), F("YUY2"), "8 bit YUY2", V, 2, 1, 16, 8, 0, 0, 6, YCC, {0, 1, 0, 0}, 0},
    /* 25 */ {F("yuv2"), F("yuv2"), "8 bit yuv2 Full", V, 2, 1, 16, 8, 0, 0, 0, YCC, {0, 1, 0, 0}, 0},
    /* 26 */ {F("yuvu"), F("yuv2"), "8 bit YUV Full", V, 2, 1, 16, 8, 0, 0, 0, YCC, {0, 1, 0, 0}, 0},
    /* 27 */ {F("v210"), F("v210"), "10 bit YCbCr", V, 16, 6, 20, 10, 0, 0, 1, YCC, {0, 0, 0, 0}, AVI | MOV | WAV},
    /* 28 */ {F("V210"), F("v210"), "10 bit V210", V, 16, 6, 20, 10, 0, 0, 1, YCC, {0, 0, 0, 0}, 0},
    /* 29 */ {F("YV12"), F("YV12"), "420 YUV", V, 2, 1, 16, 12, 0, 0, 0, YCC, {0, 0, 0, 0}, 0},
    /* 30 */ {F("I420"), F("YV12"), "420 YUV", V, 2, 1, 16, 12, 0, 0, 0, YCC, {0, 0, 0, 0}, 0},
    /* 31 */ {F("IYUV"), F("YV12"), "420 YUV", V, 2, 1, 16, 12, 0, 0, 0, YCC, {0, 0, 0, 0}, 0},
    /* 32 */ {F("BGRF"), F("BGRF"), "32 bit RGBA Float", V, 16, 1, 128, 32, 0, 1, 0, RGB, {2, 1, 0, 3}, 0},
    /* 33 */ {F("FRGB"), F("FRGB"), "32 bit RGBA Float", V, 16, 1, 128, 32, 0, 1, 0, RGB, {1, 2, 3, 0}, 0},
    /* 34 */ {F("B64A"), F("B64A"), "64 bit RGBA", V, 8, 1, 64, 16, 0, 0, 0, RGB, {2, 1, 0, 3}, 0},
    /* 35 */ {F("A64B"), F("A64B"), "64 bit RGBA", V, 8, 1, 64, 16, 0, 0, 0, RGB, {1, 2, 3, 0}, 0},
    /* 36 */ {F("TEXT"), F("TEXT"), "ASCII Art ", V, 1, 1, 8, 8, 0, 0, 0, 0, {0, 0, 0, 0}, 0},
    /* 37 */ {F("sowt"), F("sowt"), "16 bit LE PCM", A, 2, 1, 16, 16, 0, 0, 0, 0, {0, 0, 0, 0}, AVI | MOV | WAV},
    /* 38 */ {F("twos"), F("twos"), "16 bit BE PCM", A, 2, 1, 16, 16, 1, 0, 0, 0, {0, 0, 0, 0}, 0},
    /* 39 */ {F("42ni"), F("42ni"), "24 bit LE PCM", A, 3, 1, 24, 24, 0, 0, 0, 0, {0, 0, 0, 0}, AVI | MOV | WAV},
    /* 40 */ {F("in24"), F("in24"), "24 bit BE PCM", A, 3, 1, 24, 24, 1, 0, 0, 0, {0, 0, 0, 0}, 0},
    /* 41 */ {F("23ni"), F("23ni"), "32 bit LE PCM", A, 4, 1, 32, 32, 0, 0, 0, 0, {0, 0, 0, 0}, AVI | MOV | WAV},
    /* 42 */ {F("in32"), F("in32"), "32 bit BE PCM", A, 4, 1, 32, 32, 1, 0, 0, 0, {0, 0, 0, 0}, 0},
    /* 43 */ {F("23lf"), F("23lf"), "32 bit LE float PCM", A, 4, 1, 32, 32, 0, 1, 0, 0, {0, 0, 0, 0}, AVI | MOV | WAV},
    /* 44 */ {F("fl32"), F("fl32"), "32 bit BE float PCM", A, 4, 1, 32, 32, 1, 1, 0, 0, {0, 0, 0, 0}, 0},
    /* 45 */ {F("46lf"), F("46lf"), "64 bit LE PCM", A, 8, 1, 64, 64, 0, 1, 0, 0, {0, 0, 0, 0}, 0},
    /* 46 */ {F("fl64"), F("fl64"), "64 bit BE PCM", A, 8, 1, 64, 64, 1, 1, 0, 0, {0, 0, 0, 0}, 0},
};

// A result of 0 means not found, and it is also the row of the four blanks, so IsKnown answers
// false for both.
int IndexOf(uint32_t fourcc) {
    for (int i = 0; i < StreamsFourcc::kRowCount; ++i) {
        if (kRows[i].fourcc == fourcc) return i;
    }
    return 0;
}

// The comparison is case-sensitive: ".AVI" gives 0. A mask of 0 matches no row, so the container
// functions then count 0 formats and return code 0.
int ContainerMask(const char* container) {
    if (!container) return 0;
    struct Name {
        const char* text;
        int mask;
    };
    static const Name kNames[] = {{".avi", AVI}, {"avi", AVI}, {".mov", MOV},
                                  {"mov", MOV},  {".wav", WAV}, {"wav", WAV}};
    for (const Name& n : kNames) {
        if (std::strcmp(container, n.text) == 0) return n.mask;
    }
    return 0;
}

// Index of the n-th row (from 0) that passes the filter, or -1.
template <typename Filter>
int NthRow(int n, Filter filter) {
    if (n < 0) return -1;
    for (int i = 0; i < StreamsFourcc::kRowCount; ++i) {
        // The countdown runs only for rows that pass the filter, because && skips it otherwise.
        // With n = 1 the first match compares 1 and leaves 0, and the second match is returned.
        if (filter(kRows[i]) && n-- == 0) return i;
    }
    return -1;
}

template <typename Filter>
int CountRows(Filter filter) {
    int count = 0;
    for (const FourccRow& row : kRows) count += filter(row) ? 1 : 0;
    return count;
}

// ------------------------------------------------------------ pixel writers

uint32_t RoundToCode(double v) { return uint32_t(v + 0.5); }

// Repeats one pixel (or group) of size bytes count times, doubling the
// filled run with each copy so a whole line costs a few memcpy calls.
void Repeat(uint8_t* out, const uint8_t* pattern, size_t size, int count) {
    if (count <= 0) return;
    const size_t total = size * size_t(count);
    std::memcpy(out, pattern, size);
    size_t filled = size;
    while (filled < total) {
        // A chunk is never longer than the filled run, so source and destination do not overlap,
        // as memcpy requires. Five pixels of 4 bytes grow as 4, 8, 16 and then 20, the last chunk
        // being cut to the 4 bytes left.
        const size_t chunk = filled < total - filled ? filled : total - filled;
        std::memcpy(out + filled, out, chunk);
        filled += chunk;
    }
}

// Sets the component at index i of a pixel of n components, if it is inside.
template <typename Put>
void PutAt(int index, int components, Put put) {
    // Rows without alpha name a position past their last component, 3 for "rgb " and 4 for "24BG"
    // with three bytes each, and this test drops such a write.
    if (index >= 0 && index < components) put(index);
}

// Places each component at the byte its row names. For "BGRA", with indices 2, 1, 0, 3, pure red
// becomes the bytes 0, 0, 255, 255.
void FillRgb8(uint8_t* out, int count, const FourccRow& row, const StreamsColor& color) {
    double c[3];
    color.Get(&c[0], &c[1], &c[2], nullptr, kColorRgb8);
    const int size = row.groupBytes;
    uint8_t px[4] = {0, 0, 0, 0};
    for (int k = 0; k < 3; ++k) PutAt(row.indices[k], size, [&](int i) { px[i] = uint8_t(RoundToCode(c[k])); });
    // The colour's own alpha is not used: pixels are written opaque.
    if (size == 4) PutAt(row.indices[3], size, [&](int i) { px[i] = 255; });
    Repeat(out, px, size_t(size), count);
}

// The word of the RGB to DPX converters: R in bits 22-31, G 12-21, B 2-11.
void FillRgb10(uint8_t* out, int count, const FourccRow& row, const StreamsColor& color) {
    double r, g, b;
    color.Get(&r, &g, &b, nullptr, kColorRgb10);
    const uint32_t word = RoundToCode(r) << 22 | RoundToCode(g) << 12 | RoundToCode(b) << 2;
    // Byte order is taken from the base here, because the bigEndian field is 0 in all the 10-bit
    // RGB rows. White is the word 0xFFFFFFFC, stored as FF FF FF FC for "R10k" and as FC FF FF FF
    // for "r10k".
    const bool bigEndian = row.base == F("R10k") || row.base == F("R10g");
    uint8_t px[4];
    Store32(px, word, bigEndian);
    Repeat(out, px, 4, count);
}

void FillRgb16(uint8_t* out, int count, const FourccRow& row, const StreamsColor& color) {
    double c[3];
    color.Get(&c[0], &c[1], &c[2], nullptr, kColorRgbUnit);
    // "B64A" and "A64B" components have their full scale at 32767, as every
    // reader of those formats takes it; "b48r" uses all 16 bits.
    const bool halfScale = row.base == F("B64A") || row.base == F("A64B");
    // A component of 0.5 becomes 16384 at the half scale and 32768 at the full one. Opaque alpha
    // below uses the same maximum as the colours.
    const double full = halfScale ? 32767.0 : 65535.0;
    const int components = row.bitsPerPixel / 16;
    uint8_t px[8] = {};
    for (int k = 0; k < 3; ++k) {
        PutAt(row.indices[k], components, [&](int i) { Store16(px + 2 * i, RoundToCode(c[k] * full), row.bigEndian); });
    }
    if (components == 4) PutAt(row.indices[3], components, [&](int i) { Store16(px + 2 * i, uint32_t(full), row.bigEndian); });
    Repeat(out, px, size_t(2 * components), count);
}

void FillRgbFloat(uint8_t* out, int count, const FourccRow& row, const StreamsColor& color) {
    double c[3];
    color.Get(&c[0], &c[1], &c[2], nullptr, kColorRgbUnit);
    const int components = row.bitsPerPixel / 32;
    uint8_t px[16] = {};
    auto putFloat = [&](int i, float v) {
        uint32_t bits;
        // Copies the bit pattern of the float so that Store32 can order its bytes; a plain
        // conversion to uint32_t would turn 0.5 into 0.
        std::memcpy(&bits, &v, 4);
        Store32(px + 4 * i, bits, row.bigEndian);
    };
    for (int k = 0; k < 3; ++k) PutAt(row.indices[k], components, [&](int i) { putFloat(i, float(c[k])); });
    if (components == 4) PutAt(row.indices[3], components, [&](int i) { putFloat(i, 1.0f); });
    Repeat(out, px, size_t(4 * components), count);
}

// The colour in this type's own YCbCr form, 0-1 with chroma centred on 0.5.
void UnitYcc(const StreamsColor& color, double* y, double* cb, double* cr) {
    color.Get(y, cb, cr, nullptr, kColorYccUnit);
}

// Builds one 4-byte group of two pixels that share a Cb and a Cr. These rows have groupPixels 1,
// so FillPixels does not round their count to pairs; the division by two at the end does, and 5
// pixels give two groups or 8 bytes.
void FillYcc8(uint8_t* out, int count, const FourccRow& row, const StreamsColor& color) {
    double y, cb, cr;
    UnitYcc(color, &y, &cb, &cr);
    uint8_t group[4];
    if (row.base == F("yuv2")) {
        // Full-range luma, two's-complement chroma (0 is neutral), Y0 Cb Y1 Cr.
        const uint8_t Y = uint8_t(RoundToCode(y * 255.0));
        // Neutral chroma 0.5 rounds to 128 and ends as 0. Smaller values wrap in unsigned
        // arithmetic, and the cast keeps the low byte: 0 becomes 0x80, which is -128.
        const uint8_t Cb = uint8_t(RoundToCode(cb * 255.0) - 128);
        const uint8_t Cr = uint8_t(RoundToCode(cr * 255.0) - 128);
        const uint8_t g[4] = {Y, Cb, Y, Cr};
        std::memcpy(group, g, 4);
    } else {
        // Studio levels: a black at code 0 is reserved on an SDI link.
        const uint8_t Y = uint8_t(RoundToCode(16.0 + 219.0 * y));
        // Chroma spans 224 codes against 219 for luma, so neutral is 128 and the top is 240, while
        // white luma is 235.
        const uint8_t Cb = uint8_t(RoundToCode(16.0 + 224.0 * cb));
        const uint8_t Cr = uint8_t(RoundToCode(16.0 + 224.0 * cr));
        if (row.base == F("YUY2")) {
            const uint8_t g[4] = {Y, Cb, Y, Cr};
            std::memcpy(group, g, 4);
        } else {
            const uint8_t g[4] = {Cb, Y, Cr, Y};
            std::memcpy(group, g, 4);
        }
    }
    Repeat(out, group, 4, count / 2);
}

// Packs six pixels into four little-endian words of three 10-bit codes, the first code in the
// lowest bits. The group holds six Y, three Cb and three Cr, so the code order differs from word
// to word. Black has Y 64 and chroma 64 + 448 = 512.
void FillV210(uint8_t* out, int count, const StreamsColor& color) {
    double y, cb, cr;
    UnitYcc(color, &y, &cb, &cr);
    const uint32_t Y = RoundToCode(64.0 + 876.0 * y);
    const uint32_t Cb = RoundToCode(64.0 + 896.0 * cb);
    const uint32_t Cr = RoundToCode(64.0 + 896.0 * cr);
    uint8_t group[16];
    StoreLe32(group + 0, Cb | Y << 10 | Cr << 20);
    StoreLe32(group + 4, Y | Cb << 10 | Y << 20);
    StoreLe32(group + 8, Cr | Y << 10 | Cb << 20);
    StoreLe32(group + 12, Y | Cr << 10 | Y << 20);
    Repeat(out, group, 16, count / 6);
}

}  // namespace

uint32_t StreamsFourcc::Set(uint32_t fourcc) {
    // The code and the index must change together, so the other setters also go through here. An
    // unknown code is still returned by GetFourcc, while GetBaseFourcc gives the four blanks.
    m_fourcc = fourcc;
    m_index = IndexOf(fourcc);
    return m_fourcc;
}

// Returns the number passed in, which can differ from what GetPixelFormat answers later: 10
// selects "2vuy", whose row holds 2.
int StreamsFourcc::SetPixelFormat(int pixelFormat) {
    Set(FourccFromPixelFormat(pixelFormat));
    return pixelFormat;
}

uint32_t StreamsFourcc::SetAudio(int bytesPerSample, int bigEndian, int isFloat) {
    for (const FourccRow& row : kRows) {
        // The row flags are 0 or 1, so any non-zero argument is reduced to 1 before comparing.
        // Three bytes, little-endian, integer finds "42ni"; eight bytes as integer finds nothing,
        // because both 64-bit rows are marked float, and the previous format stays.
        if (row.kind == kFourccKindAudio && row.bitsPerPixel / 8 == bytesPerSample &&
            row.bigEndian == (bigEndian ? 1 : 0) && row.isFloat == (isFloat ? 1 : 0)) {
            return Set(row.fourcc);
        }
    }
    return m_fourcc;
}

uint32_t StreamsFourcc::GetBaseFourcc() const { return kRows[m_index].base; }

int StreamsFourcc::GetPixelFormat() const { return kRows[m_index].pixelFormat; }

int StreamsFourcc::GetRowBytes(int pixels) const {
    const FourccRow& row = kRows[m_index];
    // Row 0 has groupPixels 0, so this also keeps the general formula from dividing by zero.
    if (pixels <= 0 || row.groupPixels == 0) return 0;
    const int64_t n = pixels;
    int64_t bytes;
    if (row.base == F("v210")) {
        // Each 48 pixels take 128 bytes, and a started block counts whole: 1280 pixels need 27
        // blocks, or 3456 bytes. The plain 16 bytes per 6 pixels would leave out this padding.
        bytes = (n + 47) / 48 * 128;
    } else if (row.model == kColorModelYcc && row.bitsPerComponent == 8) {
        // A 4:2:2 line holds whole pixel pairs: an odd width needs the last pair.
        bytes = (n + 1) / 2 * 4;
    } else {
        bytes = n * row.groupBytes / row.groupPixels;
    }
    // A line no int can count is no line at all, not a wrapped count.
    return bytes <= INT32_MAX ? int(bytes) : 0;
}

int StreamsFourcc::GetGroupPixels() const { return kRows[m_index].groupPixels; }
bool StreamsFourcc::IsBigEndian() const { return kRows[m_index].bigEndian != 0; }
bool StreamsFourcc::IsFloat() const { return kRows[m_index].isFloat != 0; }
int StreamsFourcc::GetBitsPerPixel() const { return kRows[m_index].bitsPerPixel; }
int StreamsFourcc::GetBitsPerComponent() const { return kRows[m_index].bitsPerComponent; }
int StreamsFourcc::GetKind() const { return kRows[m_index].kind; }
int StreamsFourcc::GetColorModel() const { return kRows[m_index].model; }

bool StreamsFourcc::GetDescription(char* text, size_t size) const {
    return QOVCopyText(text, size, kRows[m_index].description);
}

int StreamsFourcc::GetComponentIndex0() const { return kRows[m_index].indices[0]; }
int StreamsFourcc::GetComponentIndex1() const { return kRows[m_index].indices[1]; }
int StreamsFourcc::GetComponentIndex2() const { return kRows[m_index].indices[2]; }

// The meaning depends on the model: "BGRA" gives 2, 1, 0, 3 for R, G, B and alpha, while "2vuy"
// gives 1 for its first luma byte and 0 for its first chroma byte. The "v210" and 10-bit RGB rows
// hold four zeros, which are not positions, as their components are packed inside words.
void StreamsFourcc::GetComponentIndices(int* i0, int* i1, int* i2, int* i3) const {
    const int* idx = kRows[m_index].indices;
    if (i0) *i0 = idx[0];
    if (i1) *i1 = idx[1];
    if (i2) *i2 = idx[2];
    if (i3) *i3 = idx[3];
}

void* StreamsFourcc::FillPixels(void* buffer, int count, const StreamsColor& color) const {
    const FourccRow& row = kRows[m_index];
    if (!buffer || row.groupPixels == 0 || row.kind != kFourccKindVideo || count <= 0) return buffer;
    // Only the "v210" rows have groups above one pixel, so 1280 becomes 1278 there; line padding
    // is not written either. The check above must come first, since groupPixels 0 would make this
    // a division by zero.
    count -= count % row.groupPixels;
    auto* out = static_cast<uint8_t*>(buffer);
    if (row.model == kColorModelRgb) {
        switch (row.bitsPerComponent) {
        case 8:
            FillRgb8(out, count, row, color);
            break;
        case 10:
            FillRgb10(out, count, row, color);
            break;
        case 16:
            FillRgb16(out, count, row, color);
            break;
        case 32:
            FillRgbFloat(out, count, row, color);
            break;
        default:
            break;
        }
    } else if (row.model == kColorModelYcc) {
        // The 4:2:0 rows have 12 bits per component and a base other than "v210", so they match
        // neither branch.
        if (row.bitsPerComponent == 8) {
            FillYcc8(out, count, row, color);
        } else if (row.base == F("v210")) {
            FillV210(out, count, color);
        }
    }
    return buffer;
}

void* StreamsFourcc::FillSilence(void* buffer, int count) const {
    const FourccRow& row = kRows[m_index];
    if (buffer && row.kind == kFourccKindAudio && count > 0) {
        // Zero bytes mean silence for signed integers and floats in either byte order. The count
        // is in single samples, not frames: 100 stereo frames of 24 bits need a count of 200,
        // which clears 600 bytes.
        std::memset(buffer, 0, size_t(count) * size_t(row.bitsPerPixel / 8));
    }
    return buffer;
}

uint32_t FourccFromPixelFormat(int pixelFormat) {
    if (pixelFormat == 10 || pixelFormat == 12) pixelFormat = 2;
    for (const FourccRow& row : kRows) {
        // The first match decides which alias is given: 2 yields "2vuy" rather than "UYVY", and 13
        // yields "rgb " rather than 24. The number 0 stops at row 0 and gives the four blanks,
        // although the "ABGR" row holds 0 too.
        if (row.pixelFormat == pixelFormat) return row.fourcc;
    }
    return kFourccUnknown;
}

int FourccCountOfKind(int kind) {
    return CountRows([kind](const FourccRow& row) { return row.kind == kind; });
}

uint32_t FourccGetOfKind(int n, int kind) {
    const int i = NthRow(n, [kind](const FourccRow& row) { return row.kind == kind; });
    // No row has code 0, so 0 clearly marks the end of the list; it is not the same as
    // kFourccUnknown.
    return i < 0 ? 0 : kRows[i].fourcc;
}

int FourccCountForContainer(int kind, const char* container) {
    const int mask = ContainerMask(container);
    return CountRows([kind, mask](const FourccRow& row) { return row.kind == kind && (row.containers & mask); });
}

// Uses the same test as FourccCountForContainer, so each n below that count gives a code. Video
// for "mov" has five: 24, 32, "R10k", "2vuy" and "v210", in that order.
uint32_t FourccGetForContainer(int kind, const char* container, int n) {
    const int mask = ContainerMask(container);
    const int i = NthRow(n, [kind, mask](const FourccRow& row) { return row.kind == kind && (row.containers & mask); });
    return i < 0 ? 0 : kRows[i].fourcc;
}

bool FourccToText(uint32_t fourcc, char* text, size_t size) {
    if (!text || size == 0) return false;
    if (size <= 4) {
        text[0] = '\0';
        return false;
    }
    // The two small codes are numbers, not characters, and print as "24" and "32"; at most two
    // digits always fit here. Larger codes are stored most significant byte first, so 0x32767579
    // reads "2vuy".
    if (fourcc <= 32) {
        std::snprintf(text, size, "%d", int(fourcc));
    } else {
        StoreBe32(text, fourcc);
        text[4] = '\0';
    }
    return true;
}
