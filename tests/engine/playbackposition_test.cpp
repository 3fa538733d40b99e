// The playback engine's rules that need no card: how the play position
// moves, how speeds and ranges are taken, which pixel format a clip gets
// and what a codec is decoded into.
#include "engine/engineplaybackformat.h"
#include "engine/engineplaybackposition.h"
#include "streams/values/fourcc.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The frames a play reads from a starting position until it ends (-1), or
// the first count of them.
std::vector<int64_t> Frames(double from, double step, int64_t start, int64_t end, bool loop, size_t count = 64) {
    PlaybackPosition p;
    p.position = from;
    p.step = step;
    p.start = start;
    p.end = end;
    p.loop = loop;
    std::vector<int64_t> frames;
    while (frames.size() < count) {
        const int64_t n = PlaybackNextPosition(&p);
        if (n < 0) break;
        frames.push_back(n);
    }
    return frames;
}

TEST(PlaybackPosition, FramesReadAtEachSpeed) {
    struct Case {
        const char* what;
        double from, step;
        int64_t start, end;
        bool loop;
        size_t count;
        std::vector<int64_t> frames;
    };
    const Case cases[] = {
        // The end of the range is played: media out is inclusive.
        {"normal play through the last frame", 0, 1, 0, 5, false, 64, {1, 2, 3, 4, 5}},
        {"double speed lands on the last frame", 0, 2, 0, 5, false, 64, {2, 4, 5}},
        {"double speed on an even end", 0, 2, 0, 6, false, 64, {2, 4, 6}},
        // Half speed shows every frame twice.
        {"half speed repeats each frame", 0, 0.5, 0, 3, false, 64, {1, 1, 2, 2, 3, 3}},
        // Reverse play ends at the first frame of the clip, not at 0.
        {"reverse play to the clip's first frame", 105, -1, 100, 110, false, 64, {104, 103, 102, 101, 100}},
        {"reverse double speed", 105, -2, 100, 110, false, 64, {103, 101, 100}},
        {"loop forward wraps to the start", 3, 1, 0, 4, true, 7, {4, 0, 1, 2, 3, 4, 0}},
        {"loop backward wraps to the end", 1, -1, 0, 4, true, 5, {0, 4, 3, 2, 1}},
        {"play from the end ends at once", 5, 1, 0, 5, false, 64, {}},
        {"reverse from the start ends at once", 100, -1, 100, 110, false, 64, {}},
        {"still speed shows the frame again", 2, 0, 0, 5, false, 3, {2, 2, 2}},
        // A play starting outside its range enters it at the near end.
        {"from before the range", -1, 1, 10, 12, false, 64, {10, 11, 12}},
        {"from beyond the range backwards", 20, -1, 10, 12, false, 64, {12, 11, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Frames(c.from, c.step, c.start, c.end, c.loop, c.count), c.frames);
    }
}

TEST(PlaybackPosition, SpeedAndRangeRules) {
    EXPECT_EQ(PlaybackSpeedFactor(100), 1.0);
    EXPECT_EQ(PlaybackSpeedFactor(-100), -1.0);
    EXPECT_EQ(PlaybackSpeedFactor(50), 0.5);
    EXPECT_EQ(PlaybackSpeedFactor(1000), 8.0);
    EXPECT_EQ(PlaybackSpeedFactor(-1000), -8.0);
    EXPECT_EQ(PlaybackSpeedFactor(0), 0.0);

    struct Case {
        int64_t first, last, in, out, wantIn, wantOut;
    };
    const Case cases[] = {
        {0, 3000, 10, 5000, 10, 3000},   // out beyond the media
        {0, 3000, 2500, 2000, 2000, 2000},  // in above out becomes out
        {100, 200, 50, 150, 100, 150},   // in before the media
        {0, 3000, -1, -1, 0, 3000},      // none: the whole media
        {0, 3000, 20, -1, 20, 3000},
    };
    for (const Case& c : cases) {
        int64_t in = c.in;
        int64_t out = c.out;
        PlaybackClampRange(c.first, c.last, &in, &out);
        EXPECT_EQ(in, c.wantIn) << c.in << ".." << c.out;
        EXPECT_EQ(out, c.wantOut) << c.in << ".." << c.out;
    }
}

TEST(PlaybackFormat, CardPixelFormatFollowsTheClipsCode) {
    struct Case {
        const char* code;
        int current;
        int want;
    };
    const Case cases[] = {
        {"2vuy", 1, 2}, {"UYVY", 1, 2}, {"yuvs", 1, 2}, {"v210", 2, 1},
        {"BGRA", 1, 3}, {"ARGB", 1, 3}, {"24BG", 2, 3},  {"R10k", 1, 8},
        {"b48r", 1, 8}, {"avc1", 1, 1}, {"apch", 3, 3},  // compressed: the card's
    };
    for (const Case& c : cases) {
        const uint32_t code = uint32_t(c.code[0]) << 24 | uint32_t(c.code[1]) << 16 | uint32_t(c.code[2]) << 8 |
                              uint32_t(c.code[3]);
        EXPECT_EQ(PlaybackPixelFormatForClip(code, c.current), c.want) << c.code;
    }
}

TEST(PlaybackFormat, DecodeTargetClosestToTheCard) {
    const uint32_t avc1 = StreamsFourccCode("avc1");
    const uint32_t ap4h = StreamsFourccCode("ap4h");
    const uint32_t apcn = StreamsFourccCode("apcn");
    const uint32_t k2vuy = StreamsFourccCode("2vuy");
    const uint32_t v210 = StreamsFourccCode("v210");
    const uint32_t bgra = StreamsFourccCode("BGRA");
    const uint32_t r10k = StreamsFourccCode("R10k");
    const uint32_t b64a = StreamsFourccCode("B64A");
    const uint32_t yuy2 = StreamsFourccCode("YUY2");
    using Decoders = std::vector<std::pair<uint32_t, uint32_t>>;
    struct Case {
        const char* what;
        uint32_t codec, card;
        Decoders decoders;
        uint32_t want;
    };
    const Case cases[] = {
        {"the card's own format", avc1, v210, {{avc1, bgra}, {avc1, v210}, {avc1, k2vuy}}, v210},
        {"same model and depth", avc1, k2vuy, {{avc1, bgra}, {avc1, yuy2}}, yuy2},
        {"same model before another model", avc1, v210, {{avc1, bgra}, {avc1, k2vuy}}, k2vuy},
        {"same depth before deeper", avc1, bgra, {{avc1, k2vuy}, {avc1, r10k}, {avc1, StreamsFourccCode("24BG")}},
         StreamsFourccCode("24BG")},
        {"deeper when nothing matches the depth", avc1, bgra, {{avc1, k2vuy}, {avc1, r10k}}, r10k},
        {"RGB card takes the deeper RGB", avc1, r10k, {{avc1, bgra}, {avc1, b64a}, {avc1, v210}}, b64a},
        {"another model as the last resort", avc1, k2vuy, {{avc1, bgra}}, bgra},
        {"entries of other codecs do not count", avc1, v210, {{StreamsFourccCode("mjpg"), v210}, {avc1, bgra}}, bgra},
        {"nothing decodes the codec", avc1, v210, {{StreamsFourccCode("mjpg"), v210}}, 0},
        // The fixed table, whatever the entries offer.
        {"4444 on a 10-bit card", ap4h, v210, {{ap4h, bgra}, {ap4h, v210}}, r10k},
        {"4444 on an 8-bit card", ap4h, k2vuy, {{ap4h, r10k}}, bgra},
        {"4:2:2 on a 10-bit RGB card", apcn, r10k, {{apcn, k2vuy}}, v210},
        {"4:2:2 on an 8-bit RGB card", apcn, bgra, {{apcn, v210}}, k2vuy},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlaybackDecodeTarget(c.codec, c.card, c.decoders), c.want) << c.what;
    }
}

}  // namespace
