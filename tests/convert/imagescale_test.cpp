// The scaler: copies, 2:1, letterbox, bottom-up flips, crops, fields, and
// rectangles partly or wholly outside the pictures. The direct calls use
// buffers of exactly the picture's size, so the sanitizer sees any write
// outside the picture.
#include "convert/imagescale.h"

#include <gtest/gtest.h>

#include <cstring>

#include "convert/convertrun.h"
#include "convert/streamsgraphics.h"
#include "streams/records/databuffer.h"
#include "streams/records/datavideoimage.h"
#include "tests/convert/support/pictures.h"

namespace {

using Image = StreamsDataVideoImage;

// The reference to an array of five chars accepts a literal of exactly four characters plus its
// terminator, so a code of another length does not compile.
StreamsFourcc F(const char (&text)[5]) {
    return StreamsFourcc(StreamsFourccCode(text));
}

// Pixel (x, y) of a "BGRA" source carries its coordinates.
uint32_t Tag(int x, int y) {
    // x goes in bits 0 to 11, y in bits 12 to 23 and opaque alpha on top, so coordinates up to
    // 4095 stay distinct. Tag(1918, 1078) is 0xFF43677E: 0x436 for the row, 0x77E for the column.
    return uint32_t(x & 0xFFF) | uint32_t(y & 0xFFF) << 12 | 0xFF000000u;
}
// The same value as Tag(0, 0), so a check for black proves that a band was painted only at a place
// where a different source pixel would otherwise show.
constexpr uint32_t kBlack = 0xFF000000u;

// Rows are packed at 4 * width bytes, which lets the loop index the picture as one array. The tags
// count stored rows: bottomUp changes the flag and not the order of the data, so Tag(x, 0) is in
// the first row in memory either way.
void FillTagged(StreamsDataVideoImage& image, int width, int height, bool bottomUp = false) {
    image.SetType64(Image::PixelFormat, StreamsFourccCode("BGRA"));
    image.SetType64(Image::Width, width);
    image.SetType64(Image::Height, height);
    image.SetType64(Image::RowBytes, 4 * width);
    image.SetType64(Image::Size, int64_t(4) * width * height);
    image.SetType64(Image::BottomUp, bottomUp ? 1 : 0);
    auto* p = reinterpret_cast<uint32_t*>(image.GetPicture());
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) p[y * width + x] = Tag(x, y);
    }
}

// Addresses the pixel through the picture's own RowBytes, so it also holds for a target whose
// layout was chosen by the scaler. y is a stored row, whatever BottomUp says; memcpy avoids any
// demand on alignment.
uint32_t Pixel(StreamsDataVideoImage& image, int x, int y) {
    const int64_t rowBytes = image.GetType64(Image::RowBytes);
    uint32_t v;
    std::memcpy(&v, image.GetPicture() + y * rowBytes + 4 * x, 4);
    return v;
}

// GoogleTest builds a new fixture for each test, so settings given to the scaler in one test do
// not reach the next.
class ScaleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ConvertSetThreadCount(3);
        // The exact tags expected below depend on this result: a filter that blends neighbours
        // would mix coordinates into values that name no source pixel.
        EXPECT_EQ(STREAMS_NO_LIBRARY, scaler.Open());  // nearest neighbour from here on
    }
    // Hands over a whole settings object, so a rectangle or flag from an earlier call is replaced
    // too. KeepBottomUp is left at its default. A failing ASSERT leaves just this helper: the
    // calling test is marked as failed but runs on.
    void Settings(bool useSource, StreamsRect source, bool useTarget, StreamsRect target, bool field = false) {
        StreamsDataScale s;
        s.SetType64(StreamsDataScale::UseSource, useSource);
        s.SetTypeRect(StreamsDataScale::Source, source);
        s.SetType64(StreamsDataScale::UseTarget, useTarget);
        s.SetTypeRect(StreamsDataScale::Target, target);
        s.SetType64(StreamsDataScale::OneField, field);
        ASSERT_EQ(STREAMS_OK, scaler.Set(&s));
    }
    StreamsImageScale scaler;
};

TEST_F(ScaleTest, EqualSizesCopy) {
    StreamsDataVideoImage source, target;
    FillTagged(source, 64, 32);
    source.SetType64(Image::Frame, 77);
    // The target is given nothing but its size; the pixel format and the frame number checked
    // below must come from the source through Do.
    target.SetType64(Image::Width, 64);
    target.SetType64(Image::Height, 32);
    ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
    EXPECT_EQ(0, std::memcmp(source.GetPicture(), target.GetPicture(), 64 * 32 * 4));
    EXPECT_EQ(StreamsFourccCode("BGRA"), target.GetType64(Image::PixelFormat));
    EXPECT_EQ(77, target.GetType64(Image::Frame));
}

TEST_F(ScaleTest, HalfSizeTakesEverySecondPixelOfEverySecondRow) {
    StreamsDataVideoImage source, target;
    FillTagged(source, 1920, 1080);
    target.SetType64(Image::Width, 960);
    target.SetType64(Image::Height, 540);
    ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
    // The strides of 37 and 29 keep the check short and fall on odd and even positions alike. They
    // stop at row 518 and column 957, so the last pixel gets its own check: 2 * 959 = 1918 and 2 *
    // 539 = 1078.
    for (int y = 0; y < 540; y += 37) {
        for (int x = 0; x < 960; x += 29) ASSERT_EQ(Tag(2 * x, 2 * y), Pixel(target, x, y)) << x << "," << y;
    }
    EXPECT_EQ(Tag(1918, 1078), Pixel(target, 959, 539));
}

TEST_F(ScaleTest, FourTwoTwoMovesWholePairs) {
    StreamsDataVideoImage source, target;
    source.SetType64(Image::PixelFormat, StreamsFourccCode("2vuy"));
    source.SetType64(Image::Width, 8);
    source.SetType64(Image::Height, 2);
    source.SetType64(Image::RowBytes, 16);
    source.SetType64(Image::Size, 32);
    // Each byte holds its own offset, so the bytes that arrive tell where they were taken from.
    // Two pixels share four bytes here, and picking single pixels instead of pairs would join a
    // luma to the chroma of another pair.
    for (int i = 0; i < 32; ++i) source.GetPicture()[i] = uint8_t(i);
    target.SetType64(Image::Width, 4);
    target.SetType64(Image::Height, 1);
    ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
    // Pairs 0 and 2 of row 0: Cb Y Cr Y groups kept whole.
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 2, 3, 8, 9, 10, 11}),
              std::vector<uint8_t>(target.GetPicture(), target.GetPicture() + 8));
}

TEST_F(ScaleTest, LetterboxPaintsTheBandsBlack) {
    StreamsDataVideoImage source, target;
    FillTagged(source, 1920, 1080);
    target.SetType64(Image::Width, 1920);
    target.SetType64(Image::Height, 1080);
    // Rectangles are left, top, right, bottom, with right and bottom exclusive: the picture fills
    // rows 60 to 1019, and the four rows tested for black are the first and last of each band.
    Settings(false, {}, true, StreamsRect(0, 60, 1920, 1020));
    ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
    for (int y : {0, 59, 1020, 1079}) EXPECT_EQ(kBlack, Pixel(target, 700, y)) << y;
    EXPECT_EQ(Tag(0, 0), Pixel(target, 0, 60));
    // 1080 rows go into 960, a step of 1.125. The last row of the rectangle is its row 959, and
    // 959 * 1.125 = 1078.875 is cut down to 1078, not rounded to 1079.
    EXPECT_EQ(Tag(1919, 1078), Pixel(target, 1919, 1019));
}

TEST_F(ScaleTest, BottomUpSourceIntoTopDownTargetIsFlipped) {
    // Copied (equal sizes) and scaled (2:1), into a whole target and into
    // the top half of one: the picture stays where its rectangle is.
    struct Case {
        int width, height;
        bool rect;
    };
    for (const Case& c : {Case{16, 8, false}, Case{8, 4, false}, Case{8, 4, true}}) {
        StreamsDataVideoImage source, target;
        FillTagged(source, 16, 8, true);
        target.SetType64(Image::Width, c.width);
        // In the rectangle case the target is twice as high as the rectangle, which leaves rows 4
        // to 7 to be painted black.
        target.SetType64(Image::Height, c.rect ? 2 * c.height : c.height);
        StreamsDataScale s;
        s.SetType64(StreamsDataScale::KeepBottomUp, 1);  // keep the target top-down
        s.SetType64(StreamsDataScale::UseTarget, c.rect);
        s.SetTypeRect(StreamsDataScale::Target, StreamsRect(0, 0, c.width, c.height));
        ASSERT_EQ(STREAMS_OK, scaler.Set(&s));
        ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
        EXPECT_EQ(0, target.GetType64(Image::BottomUp));
        const int step = 16 / c.width;
        // Stored row 7 of a bottom-up picture is its top; the target's first
        // row comes from the top (at 2:1 from either of its top two lines),
        // and each next row from step lines further down.
        const uint32_t first = (Pixel(target, 0, 0) >> 12) & 0xFFF;
        // At equal sizes the first two rows must be 7 and 6. At 2:1 they are 6 and 4, or 7 and 5.
        // An unflipped picture would start at row 0 or 1 and fail here.
        EXPECT_GE(first, uint32_t(8 - step)) << c.width << (c.rect ? " in a rectangle" : "");
        EXPECT_EQ(Tag(0, int(first) - step), Pixel(target, 0, 1)) << c.width;
        if (c.rect) {
            EXPECT_EQ(kBlack, Pixel(target, 0, c.height)) << "below the rectangle";
        }
    }
}

TEST_F(ScaleTest, ABottomUpTargetByDefault) {
    StreamsDataVideoImage source, target;
    FillTagged(source, 16, 8, true);
    target.SetType64(Image::Width, 16);
    target.SetType64(Image::Height, 8);
    ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
    // Without KeepBottomUp the target takes over the source's orientation, so stored rows go
    // across in the same order and nothing has to be flipped.
    EXPECT_EQ(1, target.GetType64(Image::BottomUp));
    EXPECT_EQ(Tag(0, 0), Pixel(target, 0, 0));
}

TEST_F(ScaleTest, KeepsTheTargetsBottomUpFlagWhenAsked) {
    StreamsDataVideoImage source, target;
    FillTagged(source, 16, 8, true);
    target.SetType64(Image::Width, 16);
    target.SetType64(Image::Height, 8);
    // Here the flag is the target's own, set before Do, and KeepBottomUp makes the scaler respect
    // it instead of setting it from the source.
    target.SetType64(Image::BottomUp, 1);
    StreamsDataScale s;
    s.SetType64(StreamsDataScale::KeepBottomUp, 1);
    scaler.Set(&s);
    ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
    EXPECT_EQ(Tag(0, 0), Pixel(target, 0, 0));  // both bottom-up: no flip
}

TEST_F(ScaleTest, CropAndFill) {
    StreamsDataVideoImage source, target;
    FillTagged(source, 640, 480);
    // The crop at its own size, then the same crop scaled into a corner.
    target.SetType64(Image::Width, 320);
    target.SetType64(Image::Height, 240);
    // The crop is 320 by 240, the size of the target, so this is a shifted copy. Its last pixel is
    // (419, 289), one short of the exclusive right and bottom edges.
    Settings(true, StreamsRect(100, 50, 420, 290), false, {});
    ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
    EXPECT_EQ(Tag(100, 50), Pixel(target, 0, 0));
    EXPECT_EQ(Tag(419, 289), Pixel(target, 319, 239));

    Settings(true, StreamsRect(100, 50, 420, 290), true, StreamsRect(160, 120, 320, 240));
    ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
    EXPECT_EQ(Tag(100, 50), Pixel(target, 160, 120));
    // The same crop now goes into 160 by 120 pixels, so the step is 2: 100 + 2 * 159 = 418 and 50
    // + 2 * 119 = 288.
    EXPECT_EQ(Tag(418, 288), Pixel(target, 319, 239));
    EXPECT_EQ(kBlack, Pixel(target, 159, 200));
    // The target still held the first result, with Tag(110, 60) at this place, so black here shows
    // that the area outside the rectangle is painted over on reuse.
    EXPECT_EQ(kBlack, Pixel(target, 10, 10));
}

TEST_F(ScaleTest, OneFieldOfAnInterlacedSource) {
    StreamsDataVideoImage source, target;
    FillTagged(source, 32, 16);
    source.SetType64(Image::FieldOrder, 2);
    target.SetType64(Image::Width, 32);
    target.SetType64(Image::Height, 8);
    Settings(false, {}, false, {}, true);
    ASSERT_EQ(STREAMS_OK, scaler.Do(&source, &target));
    // One field of 16 rows has 8, which fills the target without vertical scaling: target row y is
    // source row 2 * y, up to row 14 for y = 7.
    for (int y = 0; y < 8; ++y) EXPECT_EQ(Tag(5, 2 * y), Pixel(target, 5, y)) << y;
}

TEST_F(ScaleTest, FormatsWithoutWholePixels) {
    // "v210" has no nearest neighbour: 3 and a black target. "R10k" has
    // whole 4-byte pixels and scales.
    StreamsDataVideoImage source, target;
    // "v210" packs six pixels into 16 bytes as 10-bit samples that cross byte boundaries, so no
    // pixel or pair can be moved by copying bytes.
    const StreamsFourcc v210 = F("v210");
    source.SetType64(Image::PixelFormat, v210.GetFourcc());
    source.SetType64(Image::Width, 96);
    source.SetType64(Image::Height, 4);
    source.SetType64(Image::RowBytes, v210.GetRowBytes(96));
    source.SetType64(Image::Size, 4 * v210.GetRowBytes(96));
    target.SetType64(Image::Width, 48);
    target.SetType64(Image::Height, 2);
    // The target is read after this failure on purpose: even when the format is refused, Do must
    // leave an allocated picture that can be shown.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, scaler.Do(&source, &target));
    uint32_t word;
    std::memcpy(&word, target.GetPicture(), 4);
    EXPECT_EQ(512u | 64u << 10 | 512u << 20, word);  // studio black Cb Y Cr

    StreamsDataVideoImage r10k, small;
    FillTagged(r10k, 16, 4);
    // The tags were written as 32-bit words and only the format code changes. Both formats take
    // four bytes a pixel, so the row size still fits, and the scaler must move the words without
    // looking into them: (7, 1) comes from (14, 2).
    r10k.SetType64(Image::PixelFormat, StreamsFourccCode("R10k"));
    small.SetType64(Image::Width, 8);
    small.SetType64(Image::Height, 2);
    ASSERT_EQ(STREAMS_OK, scaler.Do(&r10k, &small));
    EXPECT_EQ(Tag(14, 2), Pixel(small, 7, 1));
}

TEST_F(ScaleTest, ASourceShortOfItsRowsIsRefused) {
    StreamsDataVideoImage source, target;
    FillTagged(source, 16, 8);
    // The rows need 16 * 8 * 4 = 512 bytes and the size says 511. One missing byte must be enough
    // for a refusal, since the last row could not be read in full.
    source.SetType64(Image::Size, 16 * 8 * 4 - 1);
    target.SetType64(Image::Width, 8);
    target.SetType64(Image::Height, 4);
    EXPECT_EQ(STREAMS_NO_ROOM, scaler.Do(&source, &target));
    StreamsDataBuffer other;
    // A data object of another kind, and below it an image with no format or size set, are refused
    // by the result code.
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, scaler.Do(&other, &target));
    StreamsDataVideoImage empty;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, scaler.Do(&empty, &target));
}

TEST_F(ScaleTest, SettingsGoInAndOut) {
    StreamsDataScale in, out;
    in.SetType64(StreamsDataScale::UseTarget, 1);
    in.SetTypeRect(StreamsDataScale::Target, StreamsRect(1, 2, 3, 4));
    ASSERT_EQ(STREAMS_OK, scaler.Set(&in));
    ASSERT_EQ(STREAMS_OK, scaler.Query(&out));
    EXPECT_EQ(1, out.GetType64(StreamsDataScale::UseTarget));
    // The four values of the rectangle differ, so an edge returned in the wrong place would show:
    // 4 is the bottom.
    EXPECT_EQ(4, out.GetTypeRect(StreamsDataScale::Target).GetBottom());
    StreamsDataBuffer other;
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, scaler.Set(&other));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, scaler.Query(&other));
}

// Direct calls on exact buffers: rectangles reaching out of either picture
// write nothing outside the target and read nothing outside the source.
TEST_F(ScaleTest, RectanglesOutsideThePicturesStayInside) {
    const StreamsFourcc bgra = F("BGRA"), yuv = F("2vuy");
    // In the last case the 64 by 48 rectangle overlaps the 32 by 24 target in columns 5 to 31 and
    // rows 0 to 17. Unflipped, these come from source columns 0 to 26 and rows 30 to 47, so
    // clipping the target has to move the start in the source as well.
    const struct {
        StreamsRect source, target;
    } cases[] = {
        {{0, 0, 64, 48}, {2000, 2000, 2500, 2500}},  // target wholly outside
        {{0, 0, 64, 48}, {-100, -100, 30, 20}},      // partly above and left
        {{0, 0, 64, 48}, {20, 10, 400, 300}},        // partly below and right
        {{-50, -50, 200, 200}, {0, 0, 32, 24}},      // source larger than its picture
        {{0, 0, 64, 48}, {-64, 0, 0, 48}},           // equal size, wholly left: the copy
        {{10, 10, 74, 58}, {0, 0, 64, 48}},          // equal size, shifted source
        {{0, 0, 64, 48}, {5, -30, 69, 18}},
    };
    for (const StreamsFourcc& format : {bgra, yuv}) {
        const int sw = 64, sh = 48, tw = 32, th = 24;
        const int64_t sr = format.GetRowBytes(sw), tr = format.GetRowBytes(tw);
        std::vector<uint8_t> source(size_t(sr * sh), 0x55);
        for (const auto& c : cases) {
            std::vector<uint8_t> target(size_t(tr * th), 0);
            for (bool flip : {false, true}) {
                // A rectangle without any visible part is still a success, not an error. The
                // pixels are not compared; what counts is which memory is touched, for both
                // orientations and for formats of four and two bytes a pixel.
                EXPECT_EQ(STREAMS_OK, scaler.Resize(target.data(), tr, tw, th, c.target, source.data(), sr, sw, sh,
                                                    c.source, flip, format));
            }
            StreamsGraphics g;
            g.SetBuffer(tw, th, target.data(), tr, format);
            // The same rectangles go to the painter of the bands, which has to clip them to the
            // target too.
            g.FillOutside(c.target);
        }
    }
}

TEST(GraphicsTest, FillsClippedRectanglesOnly) {
    const StreamsFourcc bgra = F("BGRA");
    std::vector<uint32_t> picture(8 * 4, 0x11111111u);
    StreamsGraphics g;
    g.SetColor(StreamsColor(255, 0, 0, kColorRgb8));
    g.SetBuffer(8, 4, reinterpret_cast<uint8_t*>(picture.data()), 32, bgra);
    // Clipped to the 8 by 4 picture this leaves columns 6 and 7 of rows 2 and 3. The checks take
    // two opposite corners of that area and the pixel just left of it.
    g.FillRect(StreamsRect(6, 2, 20, 20));
    EXPECT_EQ(0xFFFF0000u, picture[2 * 8 + 6]);
    EXPECT_EQ(0xFFFF0000u, picture[3 * 8 + 7]);
    EXPECT_EQ(0x11111111u, picture[2 * 8 + 5]);
    // Wholly outside: the whole picture is outside it.
    g.SetColor(StreamsColor(0, 0, 255, kColorRgb8));
    g.FillOutside(StreamsRect(100, 100, 200, 200));
    for (uint32_t p : picture) EXPECT_EQ(0xFF0000FFu, p);
    // Negative sizes put the bounds before the buffer: nothing is written there.
    g.SetBuffer(-8, -4, reinterpret_cast<uint8_t*>(picture.data()), 32, bgra);
    g.FillRect(StreamsRect(-8, -4, 0, 0));
    for (uint32_t p : picture) EXPECT_EQ(0xFF0000FFu, p);
}

TEST_F(ScaleTest, FlipVerticalChecksItsArguments) {
    std::vector<uint8_t> rows = {1, 1, 2, 2, 3, 3};
    // Flipping moves whole rows of bytes, so a code that names no picture format will do.
    const StreamsFourcc text = F("TEXT");
    EXPECT_EQ(STREAMS_BAD_DATA, scaler.FlipVertical(nullptr, 2, 2, 3, text));
    EXPECT_EQ(STREAMS_BAD_DATA, scaler.FlipVertical(rows.data(), 0, 2, 3, text));
    EXPECT_EQ(STREAMS_BAD_DATA, scaler.FlipVertical(rows.data(), 2, 0, 3, text));
    EXPECT_EQ(STREAMS_BAD_DATA, scaler.FlipVertical(rows.data(), 2, 2, 0, text));
    EXPECT_EQ(STREAMS_OK, scaler.FlipVertical(rows.data(), 2, 2, 3, text));
    // With three rows the outer two change places in the same buffer and the middle one stays
    // where it is.
    EXPECT_EQ((std::vector<uint8_t>{3, 3, 2, 2, 1, 1}), rows);
}

}  // namespace
