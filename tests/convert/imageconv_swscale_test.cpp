// The colour converters judged by libswscale (accurate rounding, studio
// range, the matrix of the picture height), on pictures whose pixel pairs
// (and for 4:2:0 whose 2 x 2 blocks) share one colour, so chroma siting
// cannot differ: within one code everywhere, exact on black, white, the 75 %
// bars and the primaries.
#include <gtest/gtest.h>

#include <cstring>

#include "convert/convertrun.h"
#include "convert/imageconv.h"
#include "tests/convert/support/pictures.h"
#include "tests/convert/support/simdsets.h"

namespace {

// Holds a converter per test. ConvertSetSimd takes no converter, so a test that calls it changes a
// setting outside its own node; TearDown puts that back even when a failed ASSERT or a skip has
// ended the test body early.
class SwscaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        conv.Open();  // no image-primitives library here: 12, and it converts
        // TearDown leaves the thread count alone. It is set here before each test instead, so a
        // count picked by one test does not reach the next.
        ConvertSetThreadCount(3);
    }
    void TearDown() override { RestoreBestSimd(); }
    StreamsImageConv conv;
};

// The formats are given twice, as our codes and as swscale's, and both must name the same byte
// layout, or ExpectLikeSwscale would compare unlike pictures.
struct PackedCase {
    const char* name;
    char from[5];
    char to[5];
    AVPixelFormat ffFrom;
    AVPixelFormat ffTo;
};

// The first field becomes the suffix of the test's name, so it must be unique and made of letters,
// digits and underscores. "2vuy" and "UYVY" share one swscale format and so one reference.
const PackedCase kPackedCases[] = {
    {"BGRA_to_2vuy", "BGRA", "2vuy", AV_PIX_FMT_BGRA, AV_PIX_FMT_UYVY422},
    {"BGRA_to_YUY2", "BGRA", "YUY2", AV_PIX_FMT_BGRA, AV_PIX_FMT_YUYV422},
    {"2vuy_to_BGRA", "2vuy", "BGRA", AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGRA},
    {"YUY2_to_BGRA", "YUY2", "BGRA", AV_PIX_FMT_YUYV422, AV_PIX_FMT_BGRA},
    {"UYVY_to_BGRA", "UYVY", "BGRA", AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGRA},
};

// Whatever is not "BGRA" is taken for YCbCr, so another RGB format in the tables of this file
// needs a line here too.
bool IsRgb(const char* fourcc) {
    return std::strcmp(fourcc, "BGRA") == 0;
}

Picture Make(const char* fourcc, int width, int height) {
    char f[5];
    // Copies five bytes, the terminator included, so a shorter string would be read past its end.
    std::memcpy(f, fourcc, 5);
    return MakePicture(f, width, height);
}

Picture ConvertTo(StreamsImageConv& conv, const Picture& source, const char* fourcc) {
    char f[5];
    std::memcpy(f, fourcc, 5);
    int rc = -1;
    Picture out = Convert(conv, source, f, &rc);
    // EXPECT rather than ASSERT, since gtest's fatal checks need a function returning void. After
    // a failure the picture still goes back to the caller, whose comparison then runs on it.
    EXPECT_EQ(STREAMS_OK, rc);
    return out;
}

// The codes of the key RGB colours, as swscale encodes them at this height.
std::vector<Colour> KeyYccColours(int height) {
    const std::vector<Colour> rgb = KeyRgbColours();
    // Two pixels for each colour, so that a 4:2:2 pair holds a single colour and its chroma is
    // that colour's own.
    Picture bgra = MakePicture("BGRA", int(2 * rgb.size()), height);
    PaintPairs(bgra, rgb);
    Picture yuv = MakePicture("2vuy", bgra.width, height);
    EXPECT_TRUE(SwscalePacked(AV_PIX_FMT_BGRA, bgra, AV_PIX_FMT_UYVY422, yuv));
    std::vector<Colour> codes;
    for (size_t i = 0; i < rgb.size(); ++i) {
        // A pair is four bytes, Cb Y Cr Y, so colour 3 starts at byte 12. The second Y equals the
        // first and is left out, which makes a YCbCr Colour (Cb, Y, Cr).
        const uint8_t* p = yuv.Row(0) + 4 * i;
        codes.push_back({p[0], p[1], p[2]});
    }
    // Studio white with neutral chroma: 255 (the old truncation gave 254).
    codes.push_back({128, 235, 128});
    return codes;
}

// Feeds one source to both converters and compares the results row by row. The ASSERTs leave this
// helper alone, so a caller's loop goes on to its next height after a failure.
void ExpectLikeSwscale(StreamsImageConv& conv, const PackedCase& c, const std::vector<Colour>& colours, int width,
                       int height, int tolerance) {
    Picture source = Make(c.from, width, height);
    PaintPairs(source, colours);
    Picture ours = ConvertTo(conv, source, c.to);
    Picture theirs = Make(c.to, width, height);
    ASSERT_TRUE(SwscalePacked(c.ffFrom, source, c.ffTo, theirs));
    for (int y = 0; y < height; ++y) {
        // One length serves both rows, which holds because both pictures have the same format and
        // size. The offset found counts from the start of the row, not of the picture.
        const Difference d = LargestDifference(ours.Row(y), theirs.Row(y), size_t(ours.rowBytes));
        ASSERT_LE(d.largest, tolerance) << c.name << " height " << height << " row " << y << " byte " << d.at
                                        << ": ours " << int(ours.Row(y)[d.at]) << ", swscale "
                                        << int(theirs.Row(y)[d.at]);
    }
}

// SwscaleTest already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class PackedAgainstSwscale : public SwscaleTest, public ::testing::WithParamInterface<PackedCase> {};

// Random RGB, or random studio-range codes: swscale's accurate path wraps
// around on codes far outside studio range, where ours clamps.
std::vector<Colour> RandomInputs(const char* from, uint32_t seed) {
    std::vector<Colour> colours = RandomColours(4096, seed);
    if (IsRgb(from)) return colours;
    for (Colour& c : colours) {
        // The remainders give chroma 16 to 240 and luma 16 to 235. A chroma byte of 255 becomes 16
        // + 30 = 46, a luma byte of 255 becomes 16 + 35 = 51.
        c.c0 = uint8_t(16 + c.c0 % 225);
        c.c1 = uint8_t(16 + c.c1 % 220);
        c.c2 = uint8_t(16 + c.c2 % 225);
    }
    return colours;
}

TEST_P(PackedAgainstSwscale, WithinOneCodeOnRandomColours) {
    for (int height : {576, 1080}) {
        // A row of 512 pixels holds 256 pairs, so the 4096 colours fill 16 rows and then repeat.
        // The fixed seed gives the same colours in each run.
        ExpectLikeSwscale(conv, GetParam(), RandomInputs(GetParam().from, 11), 512, height, 1);
    }
}

TEST_P(PackedAgainstSwscale, ExactOnKeyColours) {
    const PackedCase& c = GetParam();
    // The neighbours 576 and 577 would show the two sides changing matrix at different heights
    // there.
    for (int height : {480, 576, 577, 1080}) {
        // The YCbCr codes of a colour depend on the matrix, so they are made anew for each height.
        // The width gives each colour one pair in a row, and the tolerance is 0.
        const std::vector<Colour> colours = IsRgb(c.from) ? KeyRgbColours() : KeyYccColours(height);
        ExpectLikeSwscale(conv, c, colours, int(2 * colours.size()), height, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Converters, PackedAgainstSwscale, ::testing::ValuesIn(kPackedCases),
                         [](const ::testing::TestParamInfo<PackedCase>& info) { return std::string(info.param.name); });

// "YV12" holds Y, Cr, Cb; swscale's yuv420p holds Y, Cb, Cr.
struct Yv12View {
    // The pointers lead into the picture's own bytes, so a view is good only while that picture
    // lives and its buffer is not reallocated.
    uint8_t* planes[4];
    int strides[4];
};
Yv12View AsYuv420p(Picture& yv12) {
    // Needs even sizes and planes without padding. For 256 x 576, Y takes 147456 bytes, Cr starts
    // there and takes 128 x 288 = 36864, and Cb starts at 184320. The result lists Cb before Cr,
    // which is the whole exchange; no bytes move.
    const int w = yv12.width, h = yv12.height;
    uint8_t* y = yv12.bytes.data();
    uint8_t* cr = y + w * h;
    uint8_t* cb = cr + (w / 2) * (h / 2);
    return {{y, cb, cr, nullptr}, {w, w / 2, w / 2, 0}};
}

// Colours shared by 2 x 2 blocks.
void PaintBlocks(Picture& picture, const std::vector<Colour>& colours) {
    std::vector<Colour> rows;
    const int pairs = picture.width / 2;
    for (int y = 0; y < picture.height; ++y) {
        for (int k = 0; k < pairs; ++k) rows.push_back(colours[size_t((y / 2) * pairs + k) % colours.size()]);
    }
    PaintPairs(picture, rows);
}

TEST_F(SwscaleTest, Yv12ConvertersMatchSwscale) {
    const int w = 256;
    for (int h : {576, 1080}) {
        // The "2vuy" codes need no limiting to studio range here: that format goes to "YV12" and
        // back without passing through RGB.
        const std::vector<Colour> colours = RandomColours(9000, uint32_t(h));
        for (const char* from : {"2vuy", "BGRA"}) {
            Picture source = Make(from, w, h);
            PaintBlocks(source, colours);
            Picture ours = ConvertTo(conv, source, "YV12");
            Picture theirs = MakePicture("YV12", w, h);
            Yv12View view = AsYuv420p(theirs);
            // A packed picture has one plane; the other three entries are null by initialisation.
            const uint8_t* in[4] = {source.bytes.data()};
            const int inStride[4] = {int(source.rowBytes)};
            ASSERT_TRUE(Swscale(IsRgb(from) ? AV_PIX_FMT_BGRA : AV_PIX_FMT_UYVY422, in, inStride, AV_PIX_FMT_YUV420P,
                                view.planes, view.strides, w, h));
            // One luma byte a pixel and two quarter-size chroma planes: 256 x 576 x 3 / 2 = 221184
            // bytes.
            const size_t planes = size_t(w) * h * 3 / 2;
            const Difference d = LargestDifference(ours.bytes.data(), theirs.bytes.data(), planes);
            EXPECT_LE(d.largest, 1) << from << " to YV12, height " << h << ", byte " << d.at;

            // And back, from swscale's planes.
            Picture back = ConvertTo(conv, theirs, from);
            // Both decoders start from swscale's planes, so an error in our encoder cannot add to
            // or hide one in our decoder.
            Picture theirsBack = Make(from, w, h);
            // The view still points into the picture that ConvertTo has just read, now used as
            // input.
            const uint8_t* const* planesIn = view.planes;
            uint8_t* out[4] = {theirsBack.bytes.data()};
            const int outStride[4] = {int(theirsBack.rowBytes)};
            ASSERT_TRUE(Swscale(AV_PIX_FMT_YUV420P, planesIn, view.strides,
                                IsRgb(from) ? AV_PIX_FMT_BGRA : AV_PIX_FMT_UYVY422, out, outStride, w, h));
            const Difference b = LargestDifference(back.bytes.data(), theirsBack.bytes.data(), back.bytes.size());
            EXPECT_LE(b.largest, 1) << "YV12 to " << from << ", height " << h << ", byte " << b.at;
        }
    }
}

TEST_F(SwscaleTest, Yuv2IsFullRangeWithSignedChroma) {
    // swscale has no "yuv2"; its full-range YUYV with the chroma's top bit
    // flipped is the same thing.
    Picture source = MakePicture("2vuy", 512, 576);
    PaintPairs(source, RandomColours(4096, 5));
    for (int y = 0; y < source.height; ++y) {
        for (int x = 0; x < 512; x += 2) {
            // Studio codes only: full range has nothing for the others.
            uint8_t* p = source.Row(y) + 2 * x;
            // In "2vuy" the even bytes are chroma and the odd ones luma. From a byte of 250,
            // chroma becomes 16 + 25 = 41 and luma 16 + 30 = 46; both pixels of the pair get the
            // same luma.
            p[0] = uint8_t(16 + p[0] % 225), p[2] = uint8_t(16 + p[2] % 225);
            p[1] = p[3] = uint8_t(16 + p[1] % 220);
        }
    }
    Picture ours = ConvertTo(conv, source, "yuv2");
    Picture theirs = MakePicture("YUY2", 512, 576);
    ASSERT_TRUE(SwscalePacked(AV_PIX_FMT_UYVY422, source, AV_PIX_FMT_YUYV422, theirs, true));
    // The odd bytes of YUYV are chroma. The flip turns the neutral 128 into 0, 255 into 127, and 0
    // into 128, which is -128 when read as signed.
    for (size_t i = 1; i < theirs.bytes.size(); i += 2) theirs.bytes[i] ^= 0x80;
    const Difference d = LargestDifference(ours.bytes.data(), theirs.bytes.data(), ours.bytes.size());
    EXPECT_LE(d.largest, 1) << "byte " << d.at;
}

TEST_F(SwscaleTest, DeepRgbReadersMatchSwscale) {
    const int w = 256, h = 64;
    std::mt19937 random(3);
    // 10-bit words; swscale's x2rgb10le holds the same values lower down.
    Picture le = MakePicture("r10k", w, h), be = MakePicture("R10k", w, h), x2 = MakePicture("r10k", w, h);
    for (size_t i = 0; i < le.bytes.size(); i += 4) {
        const uint32_t r = random() & 1023, g = random() & 1023, b = random() & 1023;
        // The first word keeps its two lowest bits zero, the second is the first shifted down by
        // two. With r = 1023, g = 0, b = 1 they are 0xFFC00004 and 0x3FF00001.
        const uint32_t word = r << 22 | g << 12 | b << 2, x2word = r << 20 | g << 10 | b;
        std::memcpy(&le.bytes[i], &word, 4);
        // On a little-endian machine the swapped word puts the most significant byte first in
        // memory, as "R10k" has it.
        const uint32_t swapped = __builtin_bswap32(word);
        std::memcpy(&be.bytes[i], &swapped, 4);
        // This picture was made as "r10k" for its size alone; it goes to swscale and not to our
        // converter.
        std::memcpy(&x2.bytes[i], &x2word, 4);
    }
    Picture theirs = MakePicture("BGRA", w, h);
    ASSERT_TRUE(SwscalePacked(AV_PIX_FMT_X2RGB10LE, x2, AV_PIX_FMT_BGRA, theirs));
    // Both byte orders hold the same values, so one reference serves for both.
    for (const Picture* p : {&le, &be}) {
        Picture ours = ConvertTo(conv, *p, "BGRA");
        const Difference d = LargestDifference(ours.bytes.data(), theirs.bytes.data(), ours.bytes.size());
        EXPECT_LE(d.largest, 1) << "byte " << d.at;
    }

    Picture b48r = MakePicture("b48r", w, h);
    for (uint8_t& byte : b48r.bytes) byte = uint8_t(random());
    Picture ours = ConvertTo(conv, b48r, "BGRA");
    Picture theirs48 = MakePicture("BGRA", w, h);
    ASSERT_TRUE(SwscalePacked(AV_PIX_FMT_RGB48LE, b48r, AV_PIX_FMT_BGRA, theirs48));
    const Difference d = LargestDifference(ours.bytes.data(), theirs48.bytes.data(), ours.bytes.size());
    EXPECT_LE(d.largest, 1) << "byte " << d.at;
}

TEST_F(SwscaleTest, HdRoundTripStaysWithinTwo) {
    // At 1080 lines both directions use BT.709; decoding with BT.601 turned
    // red into (232, 0, 3).
    std::vector<Colour> colours = RandomColours(20000, 99);
    colours.push_back({0, 0, 255});
    Picture bgra = MakePicture("BGRA", 1920, 1080);
    // There are 1036800 pairs for 20001 colours, so the pure red added last, (B, G, R) = (0, 0,
    // 255), is painted too.
    PaintPairs(bgra, colours);
    Picture back = ConvertTo(conv, ConvertTo(conv, bgra, "2vuy"), "BGRA");
    const Difference d = LargestDifference(back.bytes.data(), bgra.bytes.data(), bgra.bytes.size());
    // The pixels of a pair share their colour, so halving the chroma loses nothing, and the
    // tolerance is left for the rounding of the two steps.
    EXPECT_LE(d.largest, 2) << "byte " << d.at;
    // Two pixels wide but 1080 lines high, because the height picks the matrix.
    Picture one = MakePicture("BGRA", 2, 1080);
    PaintPairs(one, {{0, 0, 255}});
    Picture redBack = ConvertTo(conv, ConvertTo(conv, one, "2vuy"), "BGRA");
    EXPECT_EQ(255, redBack.bytes[2]);
    EXPECT_LE(redBack.bytes[1], 1);
    EXPECT_EQ(0, redBack.bytes[0]);
}

// The vector kernels give the bytes of the portable ones, tails included.
TEST_F(SwscaleTest, VectorAndPortableRowsAgree) {
    const std::vector<ConvertSimd> sets = SimdSetsHere();
    if (sets.size() < 2) GTEST_SKIP() << "no vector kernels here";
    std::mt19937 random(7);
    for (const char* pair :
         {"2vuy>BGRA", "YUY2>BGRA", "v210>BGRA", "BGRA>2vuy", "BGRA>YUY2", "v210>2vuy", "2vuy>v210", "BGRA>v210"}) {
        // The arrays start as zeros, which leaves each copied code terminated. The second code
        // starts at index 5, after the '>'.
        char from[5] = {}, to[5] = {};
        std::memcpy(from, pair, 4);
        std::memcpy(to, pair + 5, 4);
        // Around the vector kernels' steps: 8, 16 and 48 pixels, blocks of 24,
        // 32, 48 and 96.
        for (int width : {1, 2, 5, 6, 7, 12, 16, 17, 23, 24, 25, 30, 31, 47, 48, 49, 50, 95, 96, 97, 145, 1280, 1921}) {
            for (int height : {4, 1080}) {
                // Narrow pictures run at 4 lines only, which keeps the test short; 1280 and 1921
                // also run at 1080 lines and so cover the other matrix, the odd width with a tail.
                if (height == 1080 && width < 1280) continue;
                Picture source = MakePicture(from, width, height);
                // Random bytes include codes outside studio range, so the kernels must also limit
                // values in the same way.
                for (uint8_t& b : source.bytes) b = uint8_t(random());
                if (std::strcmp(from, "v210") == 0) {
                    // Bits 30-31 of every word are zero in a real stream.
                    for (size_t i = 3; i < source.bytes.size(); i += 4) source.bytes[i] &= 0x3F;
                }
                // Needed for each picture, since the loop below leaves the last vector set
                // switched on.
                ConvertSetSimd(kConvertSimdNone);
                Picture portable = ConvertTo(conv, source, to);
                // Starts at 1 because the first set is taken to be the portable one, already used
                // as the reference.
                for (size_t k = 1; k < sets.size(); ++k) {
                    ConvertSetSimd(sets[k]);
                    Picture vector = ConvertTo(conv, source, to);
                    ASSERT_EQ(portable.bytes, vector.bytes)
                        << pair << " width " << width << " height " << height << ", " << ConvertSimdName(sets[k]);
                }
            }
        }
    }
}

TEST_F(SwscaleTest, EveryYccCodeDecodesAlikeOnBothPaths) {
    const std::vector<ConvertSimd> sets = SimdSetsHere();
    if (sets.size() < 2) GTEST_SKIP() << "no vector kernels here";
    // Every (Cb, Cr) with two luma values per pair, at both matrices.
    Picture source = MakePicture("2vuy", 512, 256);
    std::mt19937 random(5);
    for (int cr = 0; cr < 256; ++cr) {
        for (int cb = 0; cb < 256; ++cb) {
            // The row number is Cr and the pair number Cb, so 256 rows of 256 pairs hold the 65536
            // combinations once each.
            uint8_t* p = source.Row(cr) + 4 * cb;
            p[0] = uint8_t(cb), p[1] = uint8_t(random()), p[2] = uint8_t(cr), p[3] = uint8_t(random());
        }
    }
    for (int height : {256, 1080}) {
        Picture tall = MakePicture("2vuy", 512, height);
        // The rows repeat to reach the height that picks the other matrix: 1080 = 4 x 256 + 56, so
        // each combination still occurs at least four times.
        for (int y = 0; y < height; ++y) std::memcpy(tall.Row(y), source.Row(y % 256), size_t(tall.rowBytes));
        ConvertSetSimd(kConvertSimdNone);
        Picture portable = ConvertTo(conv, tall, "BGRA");
        for (size_t k = 1; k < sets.size(); ++k) {
            ConvertSetSimd(sets[k]);
            Picture vector = ConvertTo(conv, tall, "BGRA");
            ASSERT_EQ(portable.bytes, vector.bytes) << "height " << height << ", " << ConvertSimdName(sets[k]);
        }
    }
}

TEST_F(SwscaleTest, TeamSizeDoesNotChangeTheResult) {
    // 487 is a prime, so none of the teams below can split the rows evenly.
    Picture source = MakePicture("BGRA", 720, 487);
    PaintPairs(source, RandomColours(3000, 1));
    ConvertSetThreadCount(1);
    Picture one = ConvertTo(conv, source, "2vuy");
    for (int team : {2, 3, 7, 8}) {
        ConvertSetThreadCount(team);
        EXPECT_EQ(one.bytes, ConvertTo(conv, source, "2vuy").bytes) << team << " threads";
    }
}

}  // namespace
