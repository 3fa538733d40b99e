#include "card/formattables.h"

#include <gtest/gtest.h>

namespace {

// How the card object derives the video format back from register 0 and
// virtual register 10260 (standard s, geometry g, rate r, bit 15 b, mode m).
// Written from the register side, independently of the format table, so the
// two must be exact inverses.
int DecodeFormat(int s, int g, int r, int b, int m) {
    const bool wide = g == 5 || g == 10 || g == 13;
    switch (s) {
    case 0:
        switch (r) {
        case 3: return b ? 20 : g == 16 ? 95 : g == 17 ? 99 : m ? 30 : 3;
        case 4: return b ? 19 : g == 16 ? 94 : g == 17 ? 98 : m ? 29 : 2;
        case 5: return b ? 18 : wide ? 27 : g == 16 ? 82 : g == 17 ? 88 : m ? 28 : 1;
        case 6: return wide ? 16 : g == 16 ? 81 : g == 17 ? 87 : 7;
        case 7: return wide ? 15 : g == 16 ? 80 : g == 17 ? 86 : 6;
        }
        return 0;
    case 1:
        switch (r) {
        case 1: return 5;
        case 2: return 4;
        case 5: return 22;
        case 7: return 21;
        case 8: return 17;
        }
        return 0;
    case 2:
        switch (r) {
        case 4: return m ? 36 : 32;
        case 6: return 35;
        case 7: return 34;
        }
        return 0;
    case 3:
        return m ? 37 : 33;
    case 4: {
        // Columns: other geometry, 5/10/13, 16, 17.
        static const int kByRate[9][4] = {
            {0, 0, 0, 0},       {25, 110, 102, 105}, {24, 111, 101, 104}, {9, 113, 93, 97}, {8, 112, 92, 96},
            {10, 26, 85, 91},   {12, 14, 84, 90},    {11, 13, 83, 89},    {23, 114, 100, 103},
        };
        if (r < 1 || r > 8) return 0;
        return kByRate[r][wide ? 1 : g == 16 ? 2 : g == 17 ? 3 : 0];
    }
    case 5:
        switch (r) {
        case 5: return 68;
        case 6: return 67;
        case 7: return 66;
        case 13: return 65;
        case 14: return 64;
        }
        return 0;
    }
    return 0;
}

bool IsDefined(int v) {
    return (v >= 1 && v <= 30) || (v >= 32 && v <= 37) || (v >= 64 && v <= 68) || (v >= 80 && v <= 105) ||
           (v >= 110 && v <= 114);
}

TEST(FormatTables, VideoFormatTableInvertsTheRegisterDecoding) {
    for (int v = -1; v <= kJUX2VideoFormatSlots; ++v) {
        const CJUX2VideoFormatInfo& f = CJUX2GetVideoFormatInfo(v);
        if (!IsDefined(v)) {
            EXPECT_EQ(f.standard, kJUX2StandardNone) << v;
            EXPECT_EQ(f.geometry | f.frameRate | f.formatBit15 | f.lineCount, 0) << v;
            // Reserved slots 106-109 still carry the format mode.
            EXPECT_EQ(f.formatMode, v >= 106 && v <= 109 ? 1 : 0) << v;
            continue;
        }
        EXPECT_EQ(DecodeFormat(f.standard, f.geometry, f.frameRate, f.formatBit15, f.formatMode), v)
            << "standard " << f.standard << " geometry " << f.geometry << " rate " << f.frameRate;
        EXPECT_EQ(f.formatBit15, v >= 18 && v <= 20 ? 1 : 0) << v;
        EXPECT_EQ(f.formatMode, v == 1 || v == 2 || v == 3 || v == 32 || v == 33 ? 0 : 1) << v;
    }
}

TEST(FormatTables, LineCounts) {
    const std::pair<int, int> cases[] = {
        {1, 1080}, {3, 1080}, {4, 720}, {17, 720}, {21, 720}, {22, 0}, {26, 1080}, {32, 525}, {36, 525},
        {33, 625}, {37, 625}, {64, 1556}, {68, 1556}, {80, 0}, {105, 0}, {110, 1080}, {113, 1080}, {114, 0},
        {0, 0}, {31, 0}, {38, 0}, {107, 0}, {115, 0}, {116, 0}, {-1, 0}, {1000000, 0},
    };
    for (const auto& [format, lines] : cases) EXPECT_EQ(CJUX2GetFormatLineCount(format), lines) << format;
}

// Bytes of one line of w pixels in each frame-buffer format, from how the
// format packs its pixels: 10-bit 4:2:2 in 128-byte groups of 48 pixels
// (0, and 8 except at 2048), 2, 3, 4, 6 or 8 bytes a pixel, or 16 bytes
// for 3 pixels (21, the part pixel dropped). 0 when it has no full-width
// layout.
int LineWords(int f, int w) {
    switch (f) {
    case 0: return (w + 47) / 48 * 128 / 4;
    case 8: return w == 2048 ? 2048 : (w + 47) / 48 * 128 / 4;
    case 1:
    case 5: return w / 2;
    case 12:
    case 13: return w * 3 / 4;
    case 16: return w * 6 / 4;
    case 21: return w * 4 / 3;
    case 22: return w * 2;
    case 2: case 3: case 4: case 6: case 7: case 14: case 15: case 20: return w;
    default: return 0;
    }
}

TEST(FormatTables, FrameGeometryFollowsThePixelPacking) {
    const int lines[6] = {1080, 720, 486, 576, 1080, 1556};
    const int pixels[6] = {1920, 1280, 720, 720, 1920, 2048};
    for (int s = 0; s < kJUX2StandardCount; ++s) {
        for (int f = 0; f < kJUX2FrameBufferFormatCount; ++f) {
            const CJUX2FrameGeometry g = CJUX2LookupFrameGeometry(s, f);
            EXPECT_EQ(g.firstLine, 0);
            if (f >= 9 && f <= 11) continue;  // the reduced formats, below
            const int words = LineWords(f, pixels[s]);
            EXPECT_EQ(g.pitchWords, words) << "standard " << s << " format " << f;
            EXPECT_EQ(g.lines, words ? lines[s] : 0) << "standard " << s << " format " << f;
            EXPECT_EQ(g.pixels, words ? pixels[s] : 0) << "standard " << s << " format " << f;
        }
    }

    // Smaller pictures of 2 bytes a pixel, only in the 1080 and 720 standards.
    struct Case {
        int standard, format, lines, pixels, pitch;
    };
    const Case reduced[] = {
        {0, 9, 1080, 1280, 640}, {4, 9, 1080, 1280, 640}, {1, 9, 720, 960, 480},
        {0, 10, 540, 960, 480},  {4, 10, 540, 960, 480},  {1, 10, 360, 640, 320},
        {0, 11, 1080, 1440, 720}, {4, 11, 1080, 1440, 720}, {1, 11, 720, 960, 480},
        {2, 9, 0, 0, 0},         {3, 10, 0, 0, 0},        {5, 11, 0, 0, 0},
        // Out of range.
        {6, 2, 0, 0, 0},         {-1, 2, 0, 0, 0},        {0, 23, 0, 0, 0},       {0, -1, 0, 0, 0},
    };
    for (const Case& c : reduced) {
        const CJUX2FrameGeometry g = CJUX2LookupFrameGeometry(c.standard, c.format);
        EXPECT_EQ(g.lines, c.lines) << c.standard << ' ' << c.format;
        EXPECT_EQ(g.pixels, c.pixels) << c.standard << ' ' << c.format;
        EXPECT_EQ(g.pitchWords, c.pitch) << c.standard << ' ' << c.format;
    }
}

constexpr uint32_t Pages(uint64_t bytes) {
    return uint32_t((bytes + 4095) / 4096 * 4096);
}

TEST(FormatTables, FrameSize) {
    struct Case {
        int format;
        int frameBufferFormat;
        bool vanc;
        bool taller;
        uint32_t size;
    };
    const Case cases[] = {
        // Rounded up to whole pages, or exact when already a multiple.
        {1, 1, false, false, 1013 * 4096},
        {1, 0, false, false, 1080 * 1280 * 4},
        {1, 2, false, true, 1080 * 1920 * 4},  // taller means nothing without VANC
        {32, 1, false, false, Pages(486 * 360 * 4)},
        // VANC lines by standard.
        {1, 2, true, false, 1112 * 1920 * 4},
        {8, 2, true, true, Pages(1114 * 1920 * 4)},
        {4, 2, true, false, 740 * 1280 * 4},
        {5, 2, true, true, 740 * 1280 * 4},
        {32, 1, true, false, Pages(508 * 360 * 4)},
        {34, 1, true, true, Pages(514 * 360 * 4)},
        {33, 1, true, false, Pages(598 * 360 * 4)},
        {37, 1, true, true, Pages(612 * 360 * 4)},
        {64, 0, true, false, Pages(1588 * 1376 * 4)},
        // 2048 x 1080 formats take the 2048-pixel pitch; format 8 has none there.
        {13, 0, false, false, Pages(1080 * 1376 * 4)},
        {26, 16, false, false, Pages(1080 * 3072 * 4)},
        {110, 21, false, false, Pages(1080 * 2730 * 4)},
        {114, 22, true, false, Pages(1112 * 4096 * 4)},
        {13, 8, false, false, 0},
        {1, 8, false, false, 1080 * 1280 * 4},
        {64, 8, false, false, Pages(1556 * 2048 * 4)},
        {13, 9, false, false, 0},
        // Four quadrants.
        {86, 1, false, false, 1080 * 1024 * 4 * 4},
        {80, 2, false, false, 1080 * 1920 * 4 * 4},
        {103, 0, false, false, 1080 * 1376 * 4 * 4},
        // 4096-wide quadrant pictures take the 2048-pixel pitch in the
        // interlaced standard too.
        {98, 2, false, false, 1080 * 2048 * 4 * 4},
        {99, 2, true, false, 1112 * 2048 * 4 * 4},
        // Reduced formats.
        {1, 10, false, false, Pages(540 * 480 * 4)},
        {4, 9, false, false, Pages(720 * 480 * 4)},
        {32, 9, false, false, 0},
        // Nothing to lay out.
        {0, 2, false, false, 0},
        {31, 2, false, false, 0},
        {106, 2, false, false, 0},
        {116, 2, false, false, 0},
        {-1, 2, false, false, 0},
        {1, 23, false, false, 0},
        {1, -1, false, false, 0},
        {1, 17, true, true, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CJUX2GetFrameSize(c.format, c.frameBufferFormat, c.vanc, c.taller), c.size)
            << "format " << c.format << " frame-buffer format " << c.frameBufferFormat << " vanc " << c.vanc
            << " taller " << c.taller;
    }

    for (int v = 0; v < kJUX2VideoFormatSlots; ++v) {
        for (int f = 17; f <= 19; ++f) {
            for (int flags = 0; flags < 4; ++flags) {
                EXPECT_EQ(CJUX2GetFrameSize(v, f, flags & 1, flags & 2), 0u) << v << ' ' << f;
            }
        }
    }
}

// A capture buffer of the frame size must hold the whole picture of every
// format: width x height in the packing of the frame-buffer format.
TEST(FormatTables, FrameSizeHoldsThePicture) {
    struct Picture {
        int width, height;
    };
    auto pictureOf = [](int geometry) -> Picture {
        switch (geometry) {
        case 0: return {1920, 1080};
        case 1: return {1280, 720};
        case 2: return {720, 486};
        case 3: return {720, 576};
        case 10: return {2048, 1080};
        case 11: return {2048, 1556};
        case 16: return {3840, 2160};
        case 17: return {4096, 2160};
        }
        return {0, 0};
    };
    for (int v = 1; v < kJUX2VideoFormatSlots; ++v) {
        if (!IsDefined(v)) continue;
        const Picture p = pictureOf(CJUX2GetVideoFormatInfo(v).geometry);
        ASSERT_NE(p.width, 0) << v;
        for (int f : {0, 1, 2, 12, 16, 22}) {
            const uint64_t picture = uint64_t(LineWords(f, p.width)) * 4 * p.height;
            const uint32_t size = CJUX2GetFrameSize(v, f, false, false);
            EXPECT_GE(size, picture) << "format " << v << " frame-buffer format " << f;
            EXPECT_LT(size, picture + 4096) << "format " << v << " frame-buffer format " << f;
            EXPECT_GE(CJUX2GetFrameSize(v, f, true, false), size) << v << ' ' << f;
        }
    }
}

}  // namespace
