// The automatic card settings: which of a card's video formats and pixel
// formats plays a clip, from the clip's media description.
#include "streams/clip/autosettings.h"
#include "streams/records/datadevice.h"
#include "streams/records/datafile.h"
#include "streams/values/fourcc.h"
#include "system/mediaformat.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Clip {
    int width, height;
    int64_t scale, duration;
    int fieldOrder;
    const char* fourcc;
    int aspectWidth = 1, aspectHeight = 1;
};

void Describe(StreamsAutoSettings* node, const std::vector<int>& videoFormats, const std::vector<int>& pixelFormats,
              const Clip& clip) {
    StreamsDataDeviceFeatures features;
    for (size_t i = 0; i < videoFormats.size(); ++i) {
        features.SetType64N(StreamsDataDeviceFeatures::VideoFormats, videoFormats[i], int(i));
    }
    for (size_t i = 0; i < pixelFormats.size(); ++i) {
        features.SetType64N(StreamsDataDeviceFeatures::PixelFormats, pixelFormats[i], int(i));
    }
    ASSERT_EQ(node->Set(&features), STREAMS_OK);
    StreamsDataMedia media;
    media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, clip.width, clip.height));
    const char* f = clip.fourcc;
    media.SetType64(StreamsDataMedia::VideoFormat,
                    int64_t(uint32_t(uint8_t(f[0])) << 24 | uint32_t(uint8_t(f[1])) << 16 |
                            uint32_t(uint8_t(f[2])) << 8 | uint32_t(uint8_t(f[3]))));
    media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(clip.scale, clip.duration));
    media.SetTypeRect(StreamsDataMedia::PixelAspect, StreamsRect(0, 0, clip.aspectWidth, clip.aspectHeight));
    media.SetType64(StreamsDataMedia::FieldOrder, clip.fieldOrder);
    ASSERT_EQ(node->Set(&media), STREAMS_OK);
}

// Formats by name, so the cases read as a user would state them.
int Format(const char* name) {
    for (int n = 1; n < QOVVideoFormat::kCount; ++n) {
        if (std::string(QOVVideoFormat(n).GetName()) == name) return n;
    }
    ADD_FAILURE() << name;
    return 0;
}

TEST(AutoSettings, ChoosesTheCardsFormatsForAClip) {
    struct Case {
        const char* why;
        std::vector<const char*> offered;
        std::vector<int> pixels;
        Clip clip;
        int scan;
        const char* video;  // "" none
        int pixel;
        int answer;
    };
    const Case cases[] = {
        {"960x720 at 25 plays as 720p50 by the equivalence table", {"1080i25", "720p50"}, {2}, {960, 720, 25, 1, 0, "2vuy"},
         0, "720p50", 2, STREAMS_OK},
        {"interlaced first pass with the clip's field order", {"1080i29.97", "1080sf29.97"}, {1, 2},
         {1920, 1080, 30000, 1001, 2, "v210"}, 1, "1080i29.97", 1, STREAMS_OK},
        {"nothing at 25: the last pass at 29.97 without containment", {"525i29.97"}, {2},
         {1920, 1080, 25, 1, 0, "2vuy"}, 0, "525i29.97", 2, STREAMS_OK},
        {"segmented frames asked", {"1080p29.97", "1080sf29.97"}, {2}, {1920, 1080, 30000, 1001, 0, "2vuy"}, 1,
         "1080sf29.97", 2, STREAMS_OK},
        {"segmented frames not wanted", {"1080sf29.97", "1080p29.97"}, {2}, {1920, 1080, 30000, 1001, 0, "2vuy"}, 0,
         "1080p29.97", 2, STREAMS_OK},
        {"any scan takes the first that fits", {"1080sf29.97", "1080p29.97"}, {2},
         {1920, 1080, 30000, 1001, 0, "2vuy"}, -1, "1080sf29.97", 2, STREAMS_OK},
        {"the closest raster that holds the clip", {"2Kp24", "1080p24", "720p24"}, {2},
         {1280, 1080, 24000, 1000, 0, "2vuy"}, 0, "1080p24", 2, STREAMS_OK},
        {"4096x2304 at 24 plays as 4Kp24", {"4Kp24"}, {2}, {4096, 2304, 24000, 1000, 0, "2vuy"}, 0, "4Kp24", 2,
         STREAMS_OK},
        {"... and as 4Ksf24 when segmented frames are asked", {"4Kp24", "4Ksf24"}, {2},
         {4096, 2304, 24000, 1000, 0, "2vuy"}, 1, "4Ksf24", 2, STREAMS_OK},
        {"no format at any rate", {"720p50"}, {2}, {1920, 1080, 24, 1, 0, "2vuy"}, 0, "", 2, STREAMS_NOT_SUPPORTED},
        {"1440 wide at 4:3 is the squeezed 1440 format", {"1080i29.97"}, {2},
         {1440, 1080, 30000, 1001, 2, "2vuy", 4, 3}, 0, "1080i29.97", 12, STREAMS_OK},
        {"1280 wide at 3:2 is the squeezed 1280 format", {"1080i29.97"}, {2},
         {1280, 1080, 30000, 1001, 2, "2vuy", 3, 2}, 0, "1080i29.97", 10, STREAMS_OK},
        {"a pixel format the card lacks falls back to 2vuy", {"1080i29.97"}, {2},
         {1920, 1080, 30000, 1001, 2, "v210"}, 0, "1080i29.97", 2, STREAMS_OK},
        {"an unknown pixel format falls back to 2vuy", {"1080i29.97"}, {1, 2},
         {1920, 1080, 30000, 1001, 2, "avc1"}, 0, "1080i29.97", 2, STREAMS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        StreamsAutoSettings node;
        std::vector<int> offered;
        for (const char* name : c.offered) offered.push_back(Format(name));
        Describe(&node, offered, c.pixels, c.clip);
        StreamsDataDevice current, next;
        current.SetType64(StreamsDataDevice::Board, 2);
        current.SetType64(StreamsDataDevice::ProgressiveKind, c.scan);
        EXPECT_EQ(node.Do(&current, &next), c.answer);
        EXPECT_EQ(next.GetType64(StreamsDataDevice::VideoFormat), *c.video ? Format(c.video) : 0);
        EXPECT_EQ(next.GetType64(StreamsDataDevice::PixelFormat), c.pixel);
        EXPECT_EQ(next.GetType64(StreamsDataDevice::Board), 2) << "the rest is a copy of the current settings";
        EXPECT_EQ(current.GetType64(StreamsDataDevice::VideoFormat), 0) << "the current record stays";
    }
}

TEST(AutoSettings, KeepsWhatTheSettingsAlreadyName) {
    StreamsAutoSettings node;
    Describe(&node, {Format("720p50")}, {2}, {1920, 1080, 24, 1, 0, "2vuy"});
    StreamsDataDevice current, next;
    current.SetType64(StreamsDataDevice::PixelFormat, 3);
    current.SetType64(StreamsDataDevice::VideoFormat, Format("1080i25"));
    EXPECT_EQ(node.Do(&current, &next), STREAMS_OK);
    EXPECT_EQ(next.GetType64(StreamsDataDevice::PixelFormat), 3);
    EXPECT_EQ(next.GetType64(StreamsDataDevice::VideoFormat), Format("1080i25"));
}

TEST(AutoSettings, RecordsOfOtherClassesAndAClosedNode) {
    StreamsAutoSettings node;
    StreamsDataFile file;
    StreamsDataDevice current, next;
    next.SetType64(StreamsDataDevice::Board, 5);
    EXPECT_EQ(node.Set(&file), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(node.Query(&file), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(node.Do(&file, &next), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(node.Do(&current, &file), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(next.GetType64(StreamsDataDevice::Board), 5) << "untouched";

    // What it was given comes back.
    Describe(&node, {Format("720p50")}, {2, 3}, {1280, 720, 50, 1, 0, "BGRA"});
    StreamsDataDeviceFeatures features;
    ASSERT_EQ(node.Query(&features), STREAMS_OK);
    EXPECT_EQ(features.GetType64(StreamsDataDeviceFeatures::PixelFormatCount), 2);
    EXPECT_EQ(features.GetType64(StreamsDataDeviceFeatures::VideoFormatCount), 1);
    StreamsDataMedia media;
    ASSERT_EQ(node.Query(&media), STREAMS_OK);
    EXPECT_EQ(uint32_t(media.GetType64(StreamsDataMedia::VideoFormat)), StreamsFourccCode("BGRA"));
    EXPECT_EQ(node.Do(&current, &next), STREAMS_OK);
    EXPECT_EQ(next.GetType64(StreamsDataDevice::PixelFormat), 3) << "BGRA is offered";

    EXPECT_EQ(node.Close(), STREAMS_OK);
    EXPECT_EQ(node.Set(&features), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(node.Query(&media), STREAMS_NOT_SUPPORTED);
    EXPECT_EQ(node.Do(&current, &next), STREAMS_NOT_SUPPORTED);
}

}  // namespace
