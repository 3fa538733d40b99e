// The picture record: properties, sizing of the 4096-aligned block, copies.
#include "streams/records/datavideoimage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t kV210 = StreamsFourccCode("v210");

// The whole picture block from its aligned start.
void FillPattern(StreamsDataVideoImage& image, uint8_t seed) {
    uint8_t* p = reinterpret_cast<uint8_t*>(image.GetTypePointer(21));
    for (int64_t i = 0; i < image.GetPictureSize(); ++i) p[i] = uint8_t(seed + i * 7);
}

TEST(VideoImageTest, FreshRecordDefaults) {
    StreamsDataVideoImage image;
    const struct {
        int index;
        int64_t value;
    } defaults[] = {{1, 0},  {2, 0},  {4, kFourccUnknown}, {5, 0},  {6, 0},  {7, 0},  {8, 0},  {10, 0},
                    {11, 0}, {12, 0}, {13, 0},             {14, 0}, {15, 0}, {16, 0}, {18, 0}, {19, 0},
                    {20, 0}, {21, 0}, {22, 0},             {23, 0}};
    for (const auto& d : defaults) {
        int64_t v = -777;
        EXPECT_EQ(STREAMS_OK, image.QueryType64(d.index, v)) << d.index;
        EXPECT_EQ(d.value, v) << d.index;
    }
    const StreamsRect raster = image.GetTypeRect(3);
    EXPECT_EQ(0, raster.GetWidth());
    const StreamsRect aspect = image.GetTypeRect(17);
    EXPECT_EQ(1, aspect.GetWidth());
    EXPECT_EQ(1, aspect.GetHeight());
    EXPECT_TRUE(image.GetTypeTimeBase(9) == QOVTimeBase());
}

TEST(VideoImageTest, SettersFollowTheRangeAndWidthRules) {
    struct Case {
        int index;
        int64_t value;
        int answer;
        int64_t readBack;
    };
    const Case cases[] = {
        {1, 1920, STREAMS_OK, 1920},
        {2, 1080, STREAMS_OK, 1080},
        {4, kV210, STREAMS_OK, kV210},
        {4, 0x1'3276'7579, STREAMS_OK, StreamsFourccCode("2vuy")},  // low 32 bits
        {4, 0xFFFFFFFF, STREAMS_OK, 0xFFFFFFFF},                     // zero-extended
        {5, 0xFFFFFFFF, STREAMS_OK, -1},                             // sign-extended
        {5, 10240, STREAMS_OK, 10240},
        {6, -3, STREAMS_OK, -3},
        {7, 5, STREAMS_OK, 1},
        {11, 2, STREAMS_OK, 2},
        {11, 3, STREAMS_OUT_OF_RANGE, 0},
        {11, -1, STREAMS_OUT_OF_RANGE, 0},
        {11, (int64_t(1) << 32) + 1, STREAMS_OUT_OF_RANGE, 0},
        {12, INT64_MAX, STREAMS_OK, INT64_MAX},
        {13, 0x80000000, STREAMS_OK, INT32_MIN},
        {14, INT64_MIN, STREAMS_OK, INT64_MIN},
        {18, 123456789012345, STREAMS_OK, 123456789012345},
        {19, 0xFFFFFFFF, STREAMS_OK, 0xFFFFFFFF},  // zero-extended
        {19, 32, STREAMS_OK, 32},
        {20, -9, STREAMS_OK, 1},
        {8, 1, STREAMS_NOT_SUPPORTED, 0},  // read only
        {16, 1, STREAMS_NOT_SUPPORTED, 0},
        {21, 1, STREAMS_NOT_SUPPORTED, 0},
        {23, 1, STREAMS_NOT_SUPPORTED, 0},
        {24, 1, STREAMS_NOT_SUPPORTED, -1},
        {22, 1, STREAMS_OUT_OF_RANGE, 0},  // no picture yet: no offset fits
        {9, 1, STREAMS_NOT_SUPPORTED, -1},
        {3, 1, STREAMS_NOT_SUPPORTED, -1},
    };
    for (const Case& c : cases) {
        StreamsDataVideoImage r;
        if (c.index == 11) r.SetType64(11, 1);
        EXPECT_EQ(c.answer, r.SetType64(c.index, c.value)) << c.index << " " << c.value;
        int64_t v = -1;
        r.QueryType64(c.index, v);
        EXPECT_EQ(c.readBack, v) << c.index << " " << c.value;
    }
}

TEST(VideoImageTest, WidthAndHeightMakeTheRaster) {
    StreamsDataVideoImage image;
    image.SetType64(1, 1920);
    image.SetType64(2, 1080);
    const StreamsRect raster = image.GetTypeRect(3);
    EXPECT_EQ(0, raster.GetLeft());
    EXPECT_EQ(0, raster.GetTop());
    EXPECT_EQ(1920, raster.GetRight());
    EXPECT_EQ(1080, raster.GetBottom());

    image.SetTypeRect(3, StreamsRect(10, 20, 730, 506));
    EXPECT_EQ(720, image.GetType64(1));
    EXPECT_EQ(486, image.GetType64(2));
}

TEST(VideoImageTest, PictureBlockIsAlignedAndGrowsOnly) {
    StreamsDataVideoImage image;
    const int64_t size = 1920 * 1080 * 2;
    ASSERT_EQ(STREAMS_OK, image.SetType64(10, size));
    const int64_t aligned = image.GetType64(21);
    EXPECT_NE(0, aligned);
    EXPECT_EQ(0, aligned % 4096);
    EXPECT_EQ(aligned, image.GetType64(8));
    EXPECT_GE(image.GetType64(23), size + 8192);
    std::memset(image.GetPicture(), 0xAB, size_t(size));  // the whole picture is ours

    // A smaller picture reuses the block and keeps its bytes.
    const int64_t capacity = image.GetType64(23);
    ASSERT_EQ(STREAMS_OK, image.SetType64(10, 720 * 486 * 2));
    EXPECT_EQ(capacity, image.GetType64(23));
    EXPECT_EQ(aligned, image.GetType64(21));
    EXPECT_EQ(0xAB, image.GetPicture()[100]);

    // Above the limit: 4 and nothing changes.
    EXPECT_EQ(STREAMS_NO_ROOM, image.SetType64(10, StreamsDataVideoImage::kMaxPictureSize + 1));
    EXPECT_EQ(STREAMS_NO_ROOM, image.SetType64(10, -1));
    EXPECT_EQ(720 * 486 * 2, image.GetType64(10));
    EXPECT_EQ(aligned, image.GetType64(21));
}

TEST(VideoImageTest, OffsetMovesThePictureInsideTheBlock) {
    StreamsDataVideoImage image;
    ASSERT_EQ(STREAMS_OK, image.SetType64(10, 16384));
    const int64_t aligned = image.GetType64(21);
    ASSERT_EQ(STREAMS_OK, image.SetType64(22, 2048));
    EXPECT_EQ(aligned + 2048, image.GetType64(8));
    // Past the picture's end would point outside the bytes it owns.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, image.SetType64(22, 16385));
    EXPECT_EQ(0, image.GetType64(22));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, image.SetType64(22, -1));

    // Resizing the picture resets the offset.
    image.SetType64(22, 100);
    image.SetType64(10, 8192);
    EXPECT_EQ(0, image.GetType64(22));
}

TEST(VideoImageTest, SideDataIsSizedWithinItsLimit) {
    StreamsDataVideoImage image;
    ASSERT_EQ(STREAMS_OK, image.SetType64(15, 86));
    EXPECT_NE(0, image.GetType64(16));
    EXPECT_EQ(STREAMS_NO_ROOM, image.SetType64(15, StreamsDataVideoImage::kMaxSideDataSize + 1));
    EXPECT_EQ(86, image.GetType64(15));
    ASSERT_EQ(STREAMS_OK, image.SetType64(15, 0));
    EXPECT_EQ(0, image.GetType64(16));
}

StreamsDataVideoImage* MakeImage(int64_t size) {
    auto* image = new StreamsDataVideoImage;
    image->SetType64(1, 1920);
    image->SetType64(2, 1080);
    image->SetType64(4, kV210);
    image->SetType64(5, 5120);
    image->SetType64(6, 17);
    image->SetType64(7, 1);
    image->SetTypeTimeBase(9, QOVTimeBase(25, 1));
    image->SetType64(10, size);
    image->SetType64(11, 2);
    image->SetType64(12, 90000);
    image->SetType64(13, -4);
    image->SetType64(14, 0x100000001);
    image->SetType64(15, 40);
    std::memset(reinterpret_cast<void*>(image->GetTypePointer(16)), 0x5C, 40);
    image->SetTypeRect(17, StreamsRect(0, 0, 16, 9));
    image->SetType64(18, 555);
    image->SetType64(19, 32);
    image->SetType64(20, 1);
    image->SetType64(22, 512);
    image->SetType64(0, 4242);
    FillPattern(*image, 3);
    return image;
}

void ExpectSameImage(StreamsDataVideoImage& a, StreamsDataVideoImage& b, const char* how) {
    for (int i : {0, 1, 2, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 22}) {
        EXPECT_EQ(a.GetType64(i), b.GetType64(i)) << how << " property " << i;
    }
    EXPECT_TRUE(a.GetTypeTimeBase(9) == b.GetTypeTimeBase(9)) << how;
    EXPECT_EQ(a.GetTypeRect(17).GetWidth(), b.GetTypeRect(17).GetWidth()) << how;
    EXPECT_NE(a.GetType64(21), b.GetType64(21)) << how << ": the copy has its own block";
    EXPECT_EQ(0, b.GetType64(21) % 4096) << how;
    // The picture as seen from its address, and the whole block behind it.
    EXPECT_EQ(0, std::memcmp(a.GetPicture(), b.GetPicture(), size_t(a.GetPictureSize() - a.GetType64(22)))) << how;
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<void*>(a.GetTypePointer(21)),
                             reinterpret_cast<void*>(b.GetTypePointer(21)), size_t(a.GetPictureSize())))
        << how;
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<void*>(a.GetTypePointer(16)),
                             reinterpret_cast<void*>(b.GetTypePointer(16)), 40))
        << how;
}

TEST(VideoImageTest, QueryIntoAFreshImageGivesAnIdenticalPicture) {
    std::unique_ptr<StreamsDataVideoImage> source(MakeImage(100000));
    StreamsDataVideoImage copy;
    ASSERT_EQ(STREAMS_OK, source->Query(&copy));
    ExpectSameImage(*source, copy, "Query");

    StreamsDataVideoImage byProperty;
    ASSERT_EQ(STREAMS_OK, byProperty.CopyProperties(source.get(), &byProperty));
    ExpectSameImage(*source, byProperty, "CopyProperties");

    // One property alone: the picture, seen at its address, with its offset.
    StreamsDataVideoImage picture;
    ASSERT_EQ(STREAMS_OK, picture.CopyPropertyFrom(source.get(), 8));
    EXPECT_EQ(512, picture.GetType64(22));
    EXPECT_EQ(0, std::memcmp(source->GetPicture(), picture.GetPicture(), 100000 - 512));

    StreamsDataVideoImage request;
    ASSERT_EQ(STREAMS_OK, request.CopyRequest(source.get(), &request));
    EXPECT_EQ(17, request.GetType64(6));
    EXPECT_EQ(0, request.GetType64(10));  // only the frame wanted
}

TEST(VideoImageTest, CopyIntoALargerPictureShrinksItsSize) {
    std::unique_ptr<StreamsDataVideoImage> small(MakeImage(5000));
    std::unique_ptr<StreamsDataVideoImage> large(MakeImage(300000));
    const int64_t capacity = large->GetType64(23);
    ASSERT_EQ(STREAMS_OK, large->Set(small.get()));
    EXPECT_EQ(5000, large->GetType64(10));
    EXPECT_EQ(capacity, large->GetType64(23));  // block reused
    ExpectSameImage(*small, *large, "Set");
}

TEST(VideoImageTest, StampResetsPropertiesAndKeepsTheBlock) {
    std::unique_ptr<StreamsDataVideoImage> image(MakeImage(100000));
    const int64_t capacity = image->GetType64(23);
    const int64_t before = QOVTime::GetCounter();
    ASSERT_EQ(STREAMS_OK, image->Stamp());
    EXPECT_GE(image->GetType64(0), before);
    for (int i : {1, 2, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22}) {
        EXPECT_EQ(0, image->GetType64(i)) << i;
    }
    EXPECT_EQ(kFourccUnknown, image->GetType64(4));
    EXPECT_EQ(1, image->GetTypeRect(17).GetHeight());
    EXPECT_TRUE(image->GetTypeTimeBase(9) == QOVTimeBase());
    EXPECT_EQ(capacity, image->GetType64(23));
}

TEST(VideoImageTest, SelfCopyIsHarmless) {
    std::unique_ptr<StreamsDataVideoImage> image(MakeImage(4096));
    EXPECT_EQ(STREAMS_OK, image->Query(image.get()));
    EXPECT_EQ(4096, image->GetType64(10));
    EXPECT_EQ(STREAMS_OK, image->CopyProperties(image.get(), image.get()));
    EXPECT_EQ(4096, image->GetType64(10));
    EXPECT_EQ(uint8_t(3 + 100 * 7), reinterpret_cast<uint8_t*>(image->GetTypePointer(21))[100]);
}

}  // namespace
