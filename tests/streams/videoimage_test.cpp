// The picture record: properties, sizing of the 4096-aligned block, copies.
#include "streams/records/datavideoimage.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Checks the picture record through its numbered properties: defaults, setter rules, block sizing,
// the offset inside the block, side data and the ways of copying. The copy tests build a fully
// populated record with MakeImage, which fills the block with a known byte pattern, and pass
// source and copy to ExpectSameImage. That helper compares properties and bytes and also requires
// separate blocks. Several checks rest on order, because setting the picture size puts the offset
// back to zero.
constexpr uint32_t kV210 = StreamsFourccCode("v210");

// The whole picture block from its aligned start.
void FillPattern(StreamsDataVideoImage& image, uint8_t seed) {
    // Starts at the block, not at the picture's address. With an offset of 512, writing the full
    // size from the picture's address would run 512 bytes past the end.
    uint8_t* p = reinterpret_cast<uint8_t*>(image.GetTypePointer(StreamsDataVideoImage::BlockStart));
    // The sum wraps at 256: with seed 3, byte 100 is 3 + 700 = 703, stored as 191. As 7 is odd,
    // the pattern repeats only after 256 bytes, so a copy shifted by fewer bytes shows up.
    for (int64_t i = 0; i < image.GetPictureSize(); ++i) p[i] = uint8_t(seed + i * 7);
}

TEST(VideoImageTest, FreshRecordDefaults) {
    StreamsDataVideoImage image;
    const struct {
        int index;
        int64_t value;
    } defaults[] = {
        {StreamsDataVideoImage::Width, 0},
        {StreamsDataVideoImage::Height, 0},
        {StreamsDataVideoImage::PixelFormat, kFourccUnknown},
        {StreamsDataVideoImage::RowBytes, 0},
        {StreamsDataVideoImage::Frame, 0},
        {StreamsDataVideoImage::BottomUp, 0},
        {StreamsDataVideoImage::Picture, 0},
        {StreamsDataVideoImage::Size, 0},
        {StreamsDataVideoImage::FieldOrder, 0},
        {StreamsDataVideoImage::Timecode, 0},
        {StreamsDataVideoImage::Value13, 0},
        {StreamsDataVideoImage::Value14, 0},
        {StreamsDataVideoImage::SideDataSize, 0},
        {StreamsDataVideoImage::SideData, 0},
        {StreamsDataVideoImage::CaptureTime, 0},
        {StreamsDataVideoImage::VancLines, 0},
        {StreamsDataVideoImage::DropFrame, 0},
        {StreamsDataVideoImage::BlockStart, 0},
        {StreamsDataVideoImage::PictureOffset, 0},
        {StreamsDataVideoImage::Capacity, 0},
    };
    for (const auto& d : defaults) {
        // A value no default has, so a query that reports success without writing its output fails
        // the next check.
        int64_t v = -777;
        EXPECT_EQ(STREAMS_OK, image.QueryType64(d.index, v)) << d.index;
        EXPECT_EQ(d.value, v) << d.index;
    }
    const StreamsRect raster = image.GetTypeRect(StreamsDataVideoImage::Raster);
    EXPECT_EQ(0, raster.GetWidth());
    const StreamsRect aspect = image.GetTypeRect(StreamsDataVideoImage::PixelAspect);
    // The aspect starts as 1 by 1, unlike the empty raster.
    EXPECT_EQ(1, aspect.GetWidth());
    EXPECT_EQ(1, aspect.GetHeight());
    EXPECT_TRUE(image.GetTypeTimeBase(StreamsDataVideoImage::FrameRate) == QOVTimeBase());
}

TEST(VideoImageTest, SettersFollowTheRangeAndWidthRules) {
    struct Case {
        int index;
        int64_t value;
        // The status expected from the setter; the field below is what a query must give
        // afterwards, also when the setter refused.
        int answer;
        int64_t readBack;
    };
    // The rows show which properties convert and which refuse. PixelFormat keeps the low 32 bits,
    // so 0x1'3276'7579 becomes 0x32767579. FieldOrder must test the full 64 bits: 2^32 + 1 would
    // pass as 1 if it were cut first. BottomUp and DropFrame turn a non-zero value into 1. Value13
    // is a signed 32-bit value, so 0x80000000 reads back as INT32_MIN.
    const Case cases[] = {
        {StreamsDataVideoImage::Width, 1920, STREAMS_OK, 1920},
        {StreamsDataVideoImage::Height, 1080, STREAMS_OK, 1080},
        {StreamsDataVideoImage::PixelFormat, kV210, STREAMS_OK, kV210},
        {StreamsDataVideoImage::PixelFormat, 0x1'3276'7579, STREAMS_OK, StreamsFourccCode("2vuy")},  // low 32 bits
        {StreamsDataVideoImage::PixelFormat, 0xFFFFFFFF, STREAMS_OK, 0xFFFFFFFF},                    // zero-extended
        {StreamsDataVideoImage::RowBytes, 0xFFFFFFFF, STREAMS_OK, -1},                               // sign-extended
        {StreamsDataVideoImage::RowBytes, 10240, STREAMS_OK, 10240},
        {StreamsDataVideoImage::Frame, -3, STREAMS_OK, -3},
        {StreamsDataVideoImage::BottomUp, 5, STREAMS_OK, 1},
        {StreamsDataVideoImage::FieldOrder, 2, STREAMS_OK, 2},
        {StreamsDataVideoImage::FieldOrder, 3, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataVideoImage::FieldOrder, -1, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataVideoImage::FieldOrder, (int64_t(1) << 32) + 1, STREAMS_OUT_OF_RANGE, 0},
        {StreamsDataVideoImage::Timecode, INT64_MAX, STREAMS_OK, INT64_MAX},
        {StreamsDataVideoImage::Value13, 0x80000000, STREAMS_OK, INT32_MIN},
        {StreamsDataVideoImage::Value14, INT64_MIN, STREAMS_OK, INT64_MIN},
        {StreamsDataVideoImage::CaptureTime, 123456789012345, STREAMS_OK, 123456789012345},
        {StreamsDataVideoImage::VancLines, 0xFFFFFFFF, STREAMS_OK, 0xFFFFFFFF},  // zero-extended
        {StreamsDataVideoImage::VancLines, 32, STREAMS_OK, 32},
        {StreamsDataVideoImage::DropFrame, -9, STREAMS_OK, 1},
        {StreamsDataVideoImage::Picture, 1, STREAMS_NOT_SUPPORTED, 0},  // read only
        {StreamsDataVideoImage::SideData, 1, STREAMS_NOT_SUPPORTED, 0},
        {StreamsDataVideoImage::BlockStart, 1, STREAMS_NOT_SUPPORTED, 0},
        {StreamsDataVideoImage::Capacity, 1, STREAMS_NOT_SUPPORTED, 0},
        {24, 1, STREAMS_NOT_SUPPORTED, -1},
        {StreamsDataVideoImage::PictureOffset, 1, STREAMS_OUT_OF_RANGE, 0},  // no picture yet: no offset fits
        {StreamsDataVideoImage::FrameRate, 1, STREAMS_NOT_SUPPORTED, -1},
        {StreamsDataVideoImage::Raster, 1, STREAMS_NOT_SUPPORTED, -1},
    };
    for (const Case& c : cases) {
        // A new record for each row, so no row depends on what an earlier one stored.
        StreamsDataVideoImage r;
        // Gives these rows a non-zero FieldOrder to begin with. The 0 expected after a refused
        // value then shows that the refusal resets the property, and isn't just the default still
        // in place.
        if (c.index == 11) r.SetType64(StreamsDataVideoImage::FieldOrder, 1);
        EXPECT_EQ(c.answer, r.SetType64(c.index, c.value)) << c.index << " " << c.value;
        // Rows that expect -1 after STREAMS_NOT_SUPPORTED rely on this start value: the query has
        // no integer to give for them and leaves it alone. Its status is ignored for that reason.
        int64_t v = -1;
        r.QueryType64(c.index, v);
        EXPECT_EQ(c.readBack, v) << c.index << " " << c.value;
    }
}

TEST(VideoImageTest, WidthAndHeightMakeTheRaster) {
    StreamsDataVideoImage image;
    image.SetType64(StreamsDataVideoImage::Width, 1920);
    image.SetType64(StreamsDataVideoImage::Height, 1080);
    const StreamsRect raster = image.GetTypeRect(StreamsDataVideoImage::Raster);
    EXPECT_EQ(0, raster.GetLeft());
    EXPECT_EQ(0, raster.GetTop());
    EXPECT_EQ(1920, raster.GetRight());
    EXPECT_EQ(1080, raster.GetBottom());

    // The link works both ways: 730 - 10 gives a width of 720 and 506 - 20 a height of 486, so the
    // origin must be subtracted.
    image.SetTypeRect(StreamsDataVideoImage::Raster, StreamsRect(10, 20, 730, 506));
    EXPECT_EQ(720, image.GetType64(StreamsDataVideoImage::Width));
    EXPECT_EQ(486, image.GetType64(StreamsDataVideoImage::Height));
}

TEST(VideoImageTest, PictureBlockIsAlignedAndGrowsOnly) {
    StreamsDataVideoImage image;
    // 4,147,200 bytes, so the capacity checked below must be at least 4,155,392.
    const int64_t size = 1920 * 1080 * 2;
    ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::Size, size));
    const int64_t aligned = image.GetType64(StreamsDataVideoImage::BlockStart);
    EXPECT_NE(0, aligned);
    EXPECT_EQ(0, aligned % 4096);
    // With no offset set, the picture begins at the block's start.
    EXPECT_EQ(aligned, image.GetType64(StreamsDataVideoImage::Picture));
    // The extra 8192 bytes are two alignment units of 4096, beyond the picture itself.
    EXPECT_GE(image.GetType64(StreamsDataVideoImage::Capacity), size + 8192);
    std::memset(image.GetPicture(), 0xAB, size_t(size));  // the whole picture is ours

    // A smaller picture reuses the block and keeps its bytes.
    const int64_t capacity = image.GetType64(StreamsDataVideoImage::Capacity);
    // 699,840 bytes, well inside the existing capacity. The unchanged capacity and address show
    // that no new block was made.
    ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::Size, 720 * 486 * 2));
    EXPECT_EQ(capacity, image.GetType64(StreamsDataVideoImage::Capacity));
    EXPECT_EQ(aligned, image.GetType64(StreamsDataVideoImage::BlockStart));
    EXPECT_EQ(0xAB, image.GetPicture()[100]);

    // Above the limit: 4 and nothing changes.
    EXPECT_EQ(STREAMS_NO_ROOM,
              image.SetType64(StreamsDataVideoImage::Size, StreamsDataVideoImage::kMaxPictureSize + 1));
    // A negative size gets the same answer as one that is too large, and the checks below cover
    // both refusals.
    EXPECT_EQ(STREAMS_NO_ROOM, image.SetType64(StreamsDataVideoImage::Size, -1));
    EXPECT_EQ(720 * 486 * 2, image.GetType64(StreamsDataVideoImage::Size));
    EXPECT_EQ(aligned, image.GetType64(StreamsDataVideoImage::BlockStart));
}

TEST(VideoImageTest, OffsetMovesThePictureInsideTheBlock) {
    StreamsDataVideoImage image;
    ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::Size, 16384));
    const int64_t aligned = image.GetType64(StreamsDataVideoImage::BlockStart);
    ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::PictureOffset, 2048));
    EXPECT_EQ(aligned + 2048, image.GetType64(StreamsDataVideoImage::Picture));
    // Past the picture's end would point outside the bytes it owns.
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, image.SetType64(StreamsDataVideoImage::PictureOffset, 16385));
    // A refused offset doesn't keep the earlier 2048 but falls back to 0, so the picture is at the
    // block's start again.
    EXPECT_EQ(0, image.GetType64(StreamsDataVideoImage::PictureOffset));
    EXPECT_EQ(STREAMS_OUT_OF_RANGE, image.SetType64(StreamsDataVideoImage::PictureOffset, -1));

    // Resizing the picture resets the offset.
    image.SetType64(StreamsDataVideoImage::PictureOffset, 100);
    // Smaller than before, so the block can stay as it is; the offset must go back to 0 even then.
    image.SetType64(StreamsDataVideoImage::Size, 8192);
    EXPECT_EQ(0, image.GetType64(StreamsDataVideoImage::PictureOffset));
}

TEST(VideoImageTest, SideDataIsSizedWithinItsLimit) {
    StreamsDataVideoImage image;
    ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::SideDataSize, 86));
    EXPECT_NE(0, image.GetType64(StreamsDataVideoImage::SideData));
    EXPECT_EQ(STREAMS_NO_ROOM,
              image.SetType64(StreamsDataVideoImage::SideDataSize, StreamsDataVideoImage::kMaxSideDataSize + 1));
    // Unlike a refused picture offset, a refused side data size leaves the old value standing.
    EXPECT_EQ(86, image.GetType64(StreamsDataVideoImage::SideDataSize));
    ASSERT_EQ(STREAMS_OK, image.SetType64(StreamsDataVideoImage::SideDataSize, 0));
    // Size zero gives the address up as well, so a reader sees null and not a stale pointer.
    EXPECT_EQ(0, image.GetType64(StreamsDataVideoImage::SideData));
}

// The caller owns the result. The size must be above 512 for the offset set below to fit; the
// tests use 4096 and more. Properties get values other than their defaults, so that one a copy
// leaves out shows up.
StreamsDataVideoImage* MakeImage(int64_t size) {
    auto* image = new StreamsDataVideoImage;
    image->SetType64(StreamsDataVideoImage::Width, 1920);
    image->SetType64(StreamsDataVideoImage::Height, 1080);
    image->SetType64(StreamsDataVideoImage::PixelFormat, kV210);
    image->SetType64(StreamsDataVideoImage::RowBytes, 5120);
    image->SetType64(StreamsDataVideoImage::Frame, 17);
    image->SetType64(StreamsDataVideoImage::BottomUp, 1);
    image->SetTypeTimeBase(StreamsDataVideoImage::FrameRate, QOVTimeBase(25, 1));
    // Has to come before the offset, which must fit the size and is reset by a resize.
    image->SetType64(StreamsDataVideoImage::Size, size);
    image->SetType64(StreamsDataVideoImage::FieldOrder, 2);
    image->SetType64(StreamsDataVideoImage::Timecode, 90000);
    image->SetType64(StreamsDataVideoImage::Value13, -4);
    // Needs more than 32 bits; cut to 32 it would read back as 1.
    image->SetType64(StreamsDataVideoImage::Value14, 0x100000001);
    image->SetType64(StreamsDataVideoImage::SideDataSize, 40);
    // The side data has an address only once its size is set, so the fill follows the line above.
    std::memset(reinterpret_cast<void*>(image->GetTypePointer(StreamsDataVideoImage::SideData)), 0x5C, 40);
    image->SetTypeRect(StreamsDataVideoImage::PixelAspect, StreamsRect(0, 0, 16, 9));
    image->SetType64(StreamsDataVideoImage::CaptureTime, 555);
    image->SetType64(StreamsDataVideoImage::VancLines, 32);
    image->SetType64(StreamsDataVideoImage::DropFrame, 1);
    image->SetType64(StreamsDataVideoImage::PictureOffset, 512);
    // Property 0 is the one Stamp fills from the clock, so a fixed number makes a copied value
    // recognisable.
    image->SetType64(0, 4242);
    // Comes last because it needs the block and its final size.
    FillPattern(*image, 3);
    return image;
}

// Meant for records built by MakeImage, as the side data length of 40 is fixed here. The
// expectations don't stop the test, so the comparisons go on with the size of the first record
// even if the sizes differ, and the second must hold at least that many bytes.
void ExpectSameImage(StreamsDataVideoImage& a, StreamsDataVideoImage& b, const char* how) {
    // Index 8, the picture's address, is left out because it differs between two records that own
    // their blocks.
    for (int i : {0, 1, 2, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 18, 19, 20, 22}) {
        EXPECT_EQ(a.GetType64(i), b.GetType64(i)) << how << " property " << i;
    }
    EXPECT_TRUE(a.GetTypeTimeBase(StreamsDataVideoImage::FrameRate) ==
                b.GetTypeTimeBase(StreamsDataVideoImage::FrameRate))
        << how;
    EXPECT_EQ(a.GetTypeRect(StreamsDataVideoImage::PixelAspect).GetWidth(),
              b.GetTypeRect(StreamsDataVideoImage::PixelAspect).GetWidth())
        << how;
    // Equal addresses would mean that both records share one block, and the byte comparisons below
    // would then prove nothing.
    EXPECT_NE(a.GetType64(StreamsDataVideoImage::BlockStart), b.GetType64(StreamsDataVideoImage::BlockStart))
        << how << ": the copy has its own block";
    EXPECT_EQ(0, b.GetType64(StreamsDataVideoImage::BlockStart) % 4096) << how;
    // The picture as seen from its address, and the whole block behind it.
    EXPECT_EQ(0, std::memcmp(a.GetPicture(), b.GetPicture(),
                             size_t(a.GetPictureSize() - a.GetType64(StreamsDataVideoImage::PictureOffset))))
        << how;
    // Also covers the 512 bytes in front of the picture's address, which the comparison above
    // doesn't reach.
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<void*>(a.GetTypePointer(StreamsDataVideoImage::BlockStart)),
                             reinterpret_cast<void*>(b.GetTypePointer(StreamsDataVideoImage::BlockStart)),
                             size_t(a.GetPictureSize())))
        << how;
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<void*>(a.GetTypePointer(StreamsDataVideoImage::SideData)),
                             reinterpret_cast<void*>(b.GetTypePointer(StreamsDataVideoImage::SideData)), 40))
        << how;
}

// Runs the copy routes from one source of 100,000 bytes. Query is called on the source and takes
// the target, while the other calls are made on the target and take the source.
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
    EXPECT_EQ(512, picture.GetType64(StreamsDataVideoImage::PictureOffset));
    // 99,488 bytes: what remains of the picture after the offset.
    EXPECT_EQ(0, std::memcmp(source->GetPicture(), picture.GetPicture(), 100000 - 512));

    StreamsDataVideoImage request;
    // Copies the request side of the record: the frame number arrives, but no picture size does.
    ASSERT_EQ(STREAMS_OK, request.CopyRequest(source.get(), &request));
    EXPECT_EQ(17, request.GetType64(StreamsDataVideoImage::Frame));
    EXPECT_EQ(0, request.GetType64(StreamsDataVideoImage::Size));  // only the frame wanted
}

TEST(VideoImageTest, CopyIntoALargerPictureShrinksItsSize) {
    std::unique_ptr<StreamsDataVideoImage> small(MakeImage(5000));
    std::unique_ptr<StreamsDataVideoImage> large(MakeImage(300000));
    const int64_t capacity = large->GetType64(StreamsDataVideoImage::Capacity);
    // Set is called on the target, the reverse of Query. The target shrinks from 300,000 to 5,000
    // bytes, and its larger block stays in use.
    ASSERT_EQ(STREAMS_OK, large->Set(small.get()));
    EXPECT_EQ(5000, large->GetType64(StreamsDataVideoImage::Size));
    EXPECT_EQ(capacity, large->GetType64(StreamsDataVideoImage::Capacity));  // block reused
    ExpectSameImage(*small, *large, "Set");
}

TEST(VideoImageTest, StampResetsPropertiesAndKeepsTheBlock) {
    std::unique_ptr<StreamsDataVideoImage> image(MakeImage(100000));
    const int64_t capacity = image->GetType64(StreamsDataVideoImage::Capacity);
    // Read before the stamp, so the stamped time can't be smaller; the two may be equal if the
    // counter hasn't moved on.
    const int64_t before = QOVTime::GetCounter();
    ASSERT_EQ(STREAMS_OK, image->Stamp());
    EXPECT_GE(image->GetType64(0), before);
    // Property 0 is left out because it now holds the time. The pixel format, aspect and frame
    // rate have defaults other than a plain zero and are checked below.
    for (int i : {1, 2, 5, 6, 7, 8, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 22}) {
        EXPECT_EQ(0, image->GetType64(i)) << i;
    }
    EXPECT_EQ(kFourccUnknown, image->GetType64(StreamsDataVideoImage::PixelFormat));
    EXPECT_EQ(1, image->GetTypeRect(StreamsDataVideoImage::PixelAspect).GetHeight());
    EXPECT_TRUE(image->GetTypeTimeBase(StreamsDataVideoImage::FrameRate) == QOVTimeBase());
    // The size is 0 by now, yet the memory is kept, so the next picture of up to this capacity
    // needs no new block.
    EXPECT_EQ(capacity, image->GetType64(StreamsDataVideoImage::Capacity));
}

TEST(VideoImageTest, SelfCopyIsHarmless) {
    std::unique_ptr<StreamsDataVideoImage> image(MakeImage(4096));
    // Source and target are the same record here. A copy that resized or cleared its target before
    // reading would destroy its own source.
    EXPECT_EQ(STREAMS_OK, image->Query(image.get()));
    EXPECT_EQ(4096, image->GetType64(StreamsDataVideoImage::Size));
    EXPECT_EQ(STREAMS_OK, image->CopyProperties(image.get(), image.get()));
    EXPECT_EQ(4096, image->GetType64(StreamsDataVideoImage::Size));
    // 703 cut to a byte is 191, the pattern's value at index 100. That byte lies before the offset
    // of 512, so the check shows that the part of the block in front of the picture survives too.
    EXPECT_EQ(uint8_t(3 + 100 * 7),
              reinterpret_cast<uint8_t*>(image->GetTypePointer(StreamsDataVideoImage::BlockStart))[100]);
}

}  // namespace
