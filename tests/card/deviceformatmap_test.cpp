// The format maps between the framework's numbers and the card's, and the
// device node base that keeps the device records.
#include "card/deviceformatmap.h"
#include "card/formattables.h"
#include "card/streamsdevice.h"
#include "driver/sim/simformat.h"
#include "streams/records/datafile.h"

#include <gtest/gtest.h>

namespace {

// Checks the conversions between framework and card format numbers, the value classes built from a
// card number, and a plain StreamsDevice node with no board behind it. Video formats are tested
// against written pairs in each direction, then by a sweep that compares each mapped card number
// with the timing derived from the simulated card's registers. The two directions are not
// inverses, because several card numbers can fold onto one framework number. The node test stores
// records, reads them back through fresh objects, and then shows which calls still refuse or
// answer 0.
TEST(DeviceFormatMap, VideoFormatsBothWays) {
    struct Case {
        int framework;
        int card;
        const char* why;
    };
    // The answer 0 stands for the unknown format, for a format without a row and for a number
    // outside the table alike, so a caller cannot tell these apart from the result.
    const Case toCard[] = {
        {0, 0, "unknown"},
        {17, 2, "1080i29.97"},
        {2, 32, "525i29.97"},
        {3, 0, "525p59.94 has no card form: never the interlaced 525i29.97"},
        {29, 23, "1080p50: the first of its three rows"},
        {30, 24, "1080p59.94"},
        {31, 25, "1080p60"},
        {68, 0, "4Ksf29.97 has no row"},
        {69, 0, "4Ksf30 has no row"},
        {77, 105, "the last row"},
        {78, 0, "beyond the table counts as 0"},
        {-1, 0, "negative counts as 0"},
    };
    for (const Case& c : toCard) EXPECT_EQ(QOVVideoFormatJux2::ToCard(c.framework), c.card) << c.why;

    // Card numbers 18 and 23 both give framework 29, while ToCard(29) gives 23. Going 18 to 29 and
    // back therefore ends at 23, and code that needs the exact card number must keep it.
    const Case fromCard[] = {
        {2, 32, "the first row naming 32"},
        {29, 18, "1080p50 on the interlaced standard"},
        {29, 23, ""},
        {30, 19, ""},
        {31, 20, ""},
        {0, 0, ""},
        {0, 999, "no row"},
        {7, 33, "625i25"},
    };
    for (const Case& c : fromCard) EXPECT_EQ(QOVVideoFormatJux2::FromCard(c.card), c.framework) << c.card;

    // Every card format a row names is, by the simulated card's own format
    // table, a signal of the framework format's raster and rate.
    for (int card = 1; card < kJUX2VideoFormatSlots; ++card) {
        const int framework = QOVVideoFormatJux2::FromCard(card);
        // Numbers without a row are skipped, so the sweep proves that the rows present are right,
        // not that a row exists for each card format.
        if (framework == 0) continue;
        uint32_t reg0 = 0;
        bool quad = false;
        ASSERT_TRUE(SimFormatRegisters(uint32_t(card), &reg0, &quad)) << card;
        const SimVideoTiming timing = SimDeriveTiming(reg0, quad ? 8 : 0);
        const QOVVideoFormat format(framework);
        EXPECT_EQ(int(timing.width), format.GetWidth()) << card;
        EXPECT_EQ(int(timing.lines), format.GetHeight()) << card;
        EXPECT_TRUE(format.GetTimeBase().IsCloseTo(int64_t(timing.frameRateNum), int64_t(timing.frameRateDen)))
            << card << " " << format.GetName();
        // A segmented frame is a progressive picture carried in two parts, so its timing has two
        // fields although its scan mode is 0. Testing the scan mode alone would fail those rows.
        EXPECT_EQ(timing.fieldsPerFrame == 2, format.GetScanMode() != 0 || format.IsSegmentedFrame())
            << card << " " << format.GetName();
    }
}

TEST(DeviceFormatMap, ValueClassesKeepTheCardNumber) {
    const QOVVideoFormatJux2 level2(18);
    EXPECT_EQ(level2.GetNumber(), 29);
    EXPECT_EQ(level2.GetCardFormat(), 18);  // not the 23 its framework number maps to
    EXPECT_STREQ(level2.GetName(), "1080p50");

    // Card format 0 is a real pixel format here, framework number 1, so 0 must not be read as
    // "none" on the card's side.
    const QOVPixelFormatJux2 v210(0);
    EXPECT_EQ(v210.GetNumber(), 1);
    EXPECT_EQ(v210.GetFrameBufferFormat(), 0);
}

TEST(DeviceFormatMap, PixelFormats) {
    for (int n = 1; n <= 21; ++n) {
        EXPECT_EQ(QOVPixelFormatJux2::ToCard(n), n - 1);
        EXPECT_EQ(QOVPixelFormatJux2::FromCard(n - 1), n);
    }
    EXPECT_EQ(QOVPixelFormatJux2::FromCard(21), 0);
    EXPECT_EQ(QOVPixelFormatJux2::FromCard(23), 0);
    EXPECT_EQ(QOVPixelFormatJux2::FromCard(-1), 0);
    // The framework side can use 0 for "no format", but on the card's side 0 is taken, so ToCard
    // needs a constant of its own for numbers below 1 or above 21.
    EXPECT_EQ(QOVPixelFormatJux2::ToCard(0), kJUX2NoFrameBufferFormat);
    EXPECT_EQ(QOVPixelFormatJux2::ToCard(22), kJUX2NoFrameBufferFormat);
}

TEST(StreamsDeviceBase, KeepsItsRecordsAndHasNoCard) {
    StreamsDevice node;
    EXPECT_TRUE(node.IsName("StreamsDevice"));

    StreamsDataDevice device;
    device.SetType64(StreamsDataDevice::Board, 3);
    device.SetType64(StreamsDataDevice::VideoFormat, 17);
    EXPECT_EQ(node.Set(&device), STREAMS_OK);
    StreamsDataDevice back;
    EXPECT_EQ(node.Query(&back), STREAMS_OK);
    EXPECT_EQ(back.GetType64(StreamsDataDevice::Board), 3);
    EXPECT_EQ(back.GetType64(StreamsDataDevice::VideoFormat), 17);

    StreamsDataDeviceFeatures features;
    features.SetType64(StreamsDataDeviceFeatures::Capabilities, 0x42);
    EXPECT_EQ(node.Set(&features), STREAMS_OK);
    StreamsDataDeviceFeatures featuresBack;
    EXPECT_EQ(node.Query(&featuresBack), STREAMS_OK);
    EXPECT_EQ(featuresBack.GetType64(StreamsDataDeviceFeatures::Capabilities), 0x42);

    StreamsDataFile file;
    EXPECT_EQ(node.Query(&file), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(node.Set(&file), STREAMS_NOT_SUPPORTED);
    // Read refuses even the record type that Set and Query have just accepted.
    EXPECT_EQ(node.Read(&device), STREAMS_NOT_SUPPORTED);

    EXPECT_EQ(node.OpenDevice(1), STREAMS_OK);
    // The stored record carries format 17, yet the getter below answers 0: keeping a record does
    // not set a format, and the base node opens without a card to set it on.
    EXPECT_FALSE(node.SetVideoFormat(17));
    EXPECT_EQ(node.GetVideoFormat(), 0);
    EXPECT_FALSE(node.SetPixelFormat(2));
    EXPECT_EQ(node.GetPixelFormat(), 0);
    EXPECT_EQ(node.GetInputVideoFormat(), 0);
    EXPECT_EQ(node.GetAudioChannelCount(), 0);
    EXPECT_FALSE(node.IsRegister10367Clear());
    EXPECT_EQ(node.Close(), STREAMS_OK);
}

}  // namespace
