/*
 * Checks the video format table, the raster and squeeze helpers, and the conversions between audio
 * samples and video frames. Most tests walk a local table of inputs and expected results. The
 * format table is also checked against its own row names, and the audio arithmetic against
 * libavutil's integer rescaling. Output variables mostly start at -1, so a case shows whether a
 * failed lookup writes a default or leaves them alone.
 */
#include "system/mediaformat.h"
#include "system/mediaformat_audio.h"
#include "system/mediaformat_pixel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

extern "C" {
#include <libavutil/mathematics.h>
}

namespace {

// Packs the first character into the highest byte, so "2vuy" becomes 0x32767579. The reference to
// a five-element array admits just four characters plus the terminator, and the uint8_t casts stop
// a negative char from spreading its sign over the other bytes.
constexpr uint32_t Code(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) << 24 | uint32_t(uint8_t(t[1])) << 16 | uint32_t(uint8_t(t[2])) << 8 |
           uint32_t(uint8_t(t[3]));
}

}  // namespace

TEST(QOVVideoFormat, FromRasterRateAndScan) {
    struct Case {
        int w, h, scale, duration, interlaced, segmented;
        int expected;
    };
    // Raster and rate have to match, otherwise the number is 0, as for 640x480 or for 48 frames
    // per second at 1920x1080. The scan flags then choose among the matching rows; if none fits
    // them, the last matching row is used.
    const Case cases[] = {
        {1920, 1080, 30000, 1001, 1, 0, 17},  // 1080i29.97
        {1920, 1080, 30000, 1001, 0, 0, 27},  // 1080p29.97
        {1920, 1080, 30000, 1001, 0, 1, 22},  // 1080sf29.97
        {720, 486, 30000, 1001, 0, 0, 5},     // no 525p29.97: the last row of that raster and rate
        {720, 486, 30000, 1001, 1, 0, 2},
        {720, 576, 25000, 1000, 1, 0, 7},
        {720, 576, 25000, 1000, 0, 1, 6},
        {1280, 720, 60000, 1001, 1, 0, 14},   // no interlaced 720 row: the progressive one
        {1920, 1080, 30000, 1001, 2, 0, 27},  // another flag value: the last row that matched
        {1920, 1080, 30000, 0, 1, 0, 17},     // duration 0 means 30000/1001
        {4096, 2160, 24000, 1001, 0, 1, 65},
        {2048, 1556, 15000, 1001, 0, 1, 45},
        {640, 480, 30000, 1001, 0, 0, 0},
        {1920, 1080, 48000, 1000, 0, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QOVVideoFormat(c.w, c.h, c.scale, c.duration, c.interlaced, c.segmented).GetNumber(), c.expected)
            << c.w << "x" << c.h << " " << c.scale << "/" << c.duration << " i" << c.interlaced << " s" << c.segmented;
    }
}

// A rate matches when it lies strictly within 0.0001 frames per second.
TEST(QOVVideoFormat, RateMatchingTolerance) {
    struct Case {
        int w, h, scale, duration;
        int expected;
    };
    // Rates are compared as values, not as scale and duration: 5994/100 is about 0.00006 from
    // 60000/1001 and is accepted. When the duration is 0 the scale is ignored as well, so 0/0
    // still gives 17.
    const Case cases[] = {
        {1920, 1080, 30000, 1001, 17},
        {1920, 1080, 2997, 100, 17},          // 29.97 is 0.00003 from 30000/1001
        {1920, 1080, 299701, 10000, 17},      // 0.00007 away
        {1920, 1080, 299702, 10000, 0},       // 0.00017 away
        {1920, 1080, 299699, 10000, 0},       // 0.00013 away
        {1920, 1080, 30000, 1000, 18},        // 30 is not 29.97
        {1920, 1080, 0, 0, 17},               // duration 0 means 30000/1001
        {1280, 720, 50, 1, 13},
        {1280, 720, 5994, 100, 14},
        {3840, 2160, 2398, 100, 0},           // 23.98 is 0.0038 from 23.976
        {720, 486, 24000, 1001, 1},
        {1, 1, 30000, 1001, 0},
        {1920, 1080, -30000, 1001, 0},
    };
    for (const Case& c : cases) {
        // The scan arguments are left out here, and 1920x1080 at 30000/1001 then gives 17, the
        // number the interlaced flag selects in the test above, rather than the progressive 27.
        EXPECT_EQ(QOVVideoFormat(c.w, c.h, c.scale, c.duration).GetNumber(), c.expected)
            << c.w << "x" << c.h << " " << c.scale << "/" << c.duration;
    }
}

TEST(QOVVideoFormat, NumbersOutOfRangeAreUnknown) {
    // 77 is the last row, so 78 is the first number beyond the table. The unknown format still has
    // a 1x1 raster and a rate of 30000/1001, which leaves no zero in its width, height or frame
    // duration.
    for (int n : {-1, 78, 1000}) {
        const QOVVideoFormat f(n);
        EXPECT_EQ(f.GetNumber(), 0) << n;
        EXPECT_EQ(f.GetWidth(), 1);
        EXPECT_EQ(f.GetHeight(), 1);
        EXPECT_EQ(f.GetTimeBase().GetFrameTimeScale(), 30000);
        EXPECT_EQ(f.GetTimeBase().GetFrameDuration(), 1001);
        EXPECT_STREQ(f.GetName(), "????@????");
    }
    EXPECT_EQ(QOVVideoFormat(77).GetNumber(), 77);
    EXPECT_EQ(QOVVideoFormat().GetNumber(), 0);
}

namespace {

struct NameParts {
    int width, height;
    bool interlaced, segmented;
    double rate;
};

// Reads a format name such as "1080sf29.97" or "UHDp2997" on its own, so the
// numeric columns of the table are checked against the names typed beside them.
NameParts ParseName(const std::string& name) {
    struct Prefix {
        const char* text;
        int w, h;
    };
    // The first match wins, so a longer prefix has to stand before a shorter one that begins it:
    // "2K1556" before "2K" and "4K2" before "4K". Otherwise "4K2" would match "4K" and leave the 2
    // where the scan letter is expected.
    static const Prefix kPrefixes[] = {{"2K1556", 2048, 1556}, {"525", 720, 486}, {"625", 720, 576},
                                       {"720", 1280, 720},     {"1080", 1920, 1080}, {"2K", 2048, 1080},
                                       {"UHD", 3840, 2160},    {"4K2", 4096, 2160}, {"4K", 4096, 2160}};
    NameParts p{};
    size_t at = 0;
    for (const Prefix& prefix : kPrefixes) {
        if (name.compare(0, std::strlen(prefix.text), prefix.text) == 0) {
            p.width = prefix.w;
            p.height = prefix.h;
            at = std::strlen(prefix.text);
            break;
        }
    }
    // "sf" is two letters and is tested first. For "1080sf29.97" the position moves from 4 to 6
    // and the rest is "29.97". A segmented name leaves the interlaced flag false.
    if (name.compare(at, 2, "sf") == 0) {
        p.segmented = true;
        at += 2;
    } else {
        p.interlaced = name[at] == 'i';
        at += 1;
    }
    std::string rate = name.substr(at);
    p.rate = std::atof(rate.c_str());
    // A rate written without its point is scaled back, 2997 to 29.97, while a plain 25 is below
    // the limit and stays 25.
    if (rate.find('.') == std::string::npos && p.rate > 100) p.rate /= 100;  // "2997"
    return p;
}

}  // namespace

TEST(QOVVideoFormat, EveryRowAgreesWithItsNameAndIsFoundAgain) {
    // Row 0 is the unknown format, whose name has no raster or rate to parse, so the walk starts
    // at 1.
    for (int n = 1; n < QOVVideoFormat::kCount; ++n) {
        const QOVVideoFormat f(n);
        SCOPED_TRACE(f.GetName());
        const NameParts p = ParseName(f.GetName());
        EXPECT_EQ(f.GetWidth(), p.width);
        EXPECT_EQ(f.GetHeight(), p.height);
        // Segmented rows must report a progressive scan mode; their own flag is what tells them
        // apart.
        EXPECT_EQ(f.GetScanMode() != kScanProgressive, p.interlaced);
        EXPECT_EQ(f.IsSegmentedFrame(), p.segmented);
        // Names give the rate shortened to about two decimals, 29.97 for 29.97003. The tolerance
        // covers rounding or cutting at that place, yet still separates 29.97 from 30 and 23.976
        // from 24.
        EXPECT_NEAR(f.GetFrameRate(), p.rate, 0.011);
        EXPECT_EQ(f.IsStandardDefinition(), f.GetWidth() == 720);
        EXPECT_NE(f.GetTimeBase().GetFrameRateCode(), 0);
        EXPECT_EQ(f.GetTimeBase().GetAudioRate(), 48000);
        const QOVTimeBase tb = f.GetTimeBase();
        // Looking the row up by its own values must return the same number, so two rows with equal
        // raster, rate and scan would make this fail.
        EXPECT_EQ(QOVVideoFormat(f.GetWidth(), f.GetHeight(), int32_t(tb.GetFrameTimeScale()),
                                 int32_t(tb.GetFrameDuration()), f.GetScanMode() != kScanProgressive,
                                 f.IsSegmentedFrame())
                      .GetNumber(),
                  n);
    }
}

TEST(RasterHelpers, PixelAspectAndDisplaySize) {
    struct Aspect {
        int w, h, wide;
        int num, den;
        bool found;
    };
    // The wide flag selects between two ratios for the same raster: 720x576 gives 1024/702 with it
    // and 16/15 without. It also matters at 1440x1080, where 4/3 is found just without the flag. A
    // raster that is not found still gets 1/1 written.
    const Aspect aspects[] = {
        {720, 576, 1, 1024, 702, true}, {720, 480, 0, 10, 11, true}, {720, 486, 1, 40, 33, true},
        {720, 576, 0, 16, 15, true},    {1440, 1080, 0, 4, 3, true}, {1280, 1080, 0, 3, 2, true},
        {960, 720, 0, 4, 3, true},      {1440, 1080, 1, 1, 1, false}, {640, 480, 0, 1, 1, false},
    };
    for (const Aspect& a : aspects) {
        int num = -1, den = -1;
        EXPECT_EQ(GetRasterPixelAspect(a.w, a.h, &num, &den, a.wide), a.found) << a.w << "x" << a.h;
        EXPECT_EQ(num, a.num) << a.w << "x" << a.h << " wide " << a.wide;
        EXPECT_EQ(den, a.den) << a.w << "x" << a.h << " wide " << a.wide;
    }

    struct Display {
        int w, h, dw, dh;
        bool found;
    };
    // Squeezed widths are expanded, 1440 to 1920 and 960 to 1280, and 480 lines are shown as 486.
    // An unknown raster gets its own size back along with false.
    const Display displays[] = {
        {720, 480, 720, 486, true},   {1280, 1080, 1920, 1080, true}, {1440, 1080, 1920, 1080, true},
        {960, 720, 1280, 720, true},  {3840, 2160, 3840, 2160, true}, {640, 480, 640, 480, false},
    };
    for (const Display& d : displays) {
        int dw = -1, dh = -1;
        EXPECT_EQ(GetRasterDisplaySize(d.w, d.h, &dw, &dh), d.found);
        EXPECT_EQ(dw, d.dw) << d.w << "x" << d.h;
        EXPECT_EQ(dh, d.dh) << d.w << "x" << d.h;
    }

    // The display's own aspect: a squeezed HD raster shows square pixels.
    int num = -1, den = -1;
    EXPECT_TRUE(GetDisplayPixelAspect(1440, 1080, &num, &den));
    // Checks both parts at once: 1 x 10 + 1 = 11 for a ratio of 1/1.
    EXPECT_EQ(num * 10 + den, 11);
    EXPECT_TRUE(GetDisplayPixelAspect(720, 480, &num, &den));
    EXPECT_EQ(num, 10);
    EXPECT_EQ(den, 11);
    // Unlike GetRasterPixelAspect, this function leaves its outputs untouched when the raster is
    // unknown, so the -1 values must survive.
    num = den = -1;
    EXPECT_FALSE(GetDisplayPixelAspect(640, 480, &num, &den));
    EXPECT_EQ(num, -1);
    EXPECT_EQ(den, -1);
}

TEST(RasterHelpers, ScanMode) {
    struct Case {
        uint32_t fourcc;
        int w, h;
        int mode;
        bool found;
    };
    // The code changes the answer at 720x576: upper field first for 2vuy, lower for dvsd and dvcp.
    // At 720x486 both 2vuy and dvsd give lower field first.
    const Case cases[] = {
        {Code("2vuy"), 720, 486, kScanLowerFieldFirst, true},
        {Code("2vuy"), 720, 480, kScanLowerFieldFirst, true},   // shown as 720x486
        {Code("2vuy"), 720, 576, kScanUpperFieldFirst, true},
        {Code("dvsd"), 720, 576, kScanLowerFieldFirst, true},   // DV PAL is lower field first
        {Code("dvcp"), 720, 576, kScanLowerFieldFirst, true},
        {Code("dvsd"), 720, 486, kScanLowerFieldFirst, true},
        {Code("v210"), 1920, 1080, kScanUpperFieldFirst, true},
        {Code("v210"), 1440, 1080, kScanUpperFieldFirst, true},  // shown as 1920x1080
        {Code("v210"), 1280, 720, kScanProgressive, true},
        {Code("v210"), 2048, 1080, kScanProgressive, true},
        {Code("v210"), 3840, 2160, kScanProgressive, true},
        {Code("v210"), 4096, 2160, kScanProgressive, true},
        {Code("v210"), 2048, 1556, kScanProgressive, false},  // only segmented rows
        {Code("v210"), 640, 480, kScanProgressive, false},
    };
    for (const Case& c : cases) {
        // Not a value expected in the table, so the rows with no match also prove that progressive
        // is written as the default.
        int mode = -1;
        EXPECT_EQ(GetRasterScanMode(c.fourcc, c.w, c.h, &mode), c.found) << c.w << "x" << c.h;
        EXPECT_EQ(mode, c.mode) << c.w << "x" << c.h;
    }
}

TEST(QOVPixelFormat, SqueezedRasters) {
    struct Squeezed {
        int w, dw, num, den;
        bool result;
        int kind, factor;
    };
    // The width times the aspect has to give the display width: 1440 x 4/3 = 1920 passes and 1900
    // fails. That alone is not enough, since 720 x 4/3 = 960 is refused too. A refused squeeze
    // sets both outputs to 0, whereas equal widths leave them as they were.
    const Squeezed squeezed[] = {
        {1440, 1920, 4, 3, true, 2, 12}, {960, 1280, 4, 3, true, 2, 12}, {1280, 1920, 3, 2, true, 2, 10},
        {1440, 1900, 4, 3, false, 0, 0}, {720, 960, 4, 3, false, 0, 0},  {1440, 1920, 4, 0, false, 0, 0},
        {1920, 1920, 1, 1, false, -1, -1},  // unsqueezed: outputs untouched
    };
    for (const Squeezed& s : squeezed) {
        int kind = -1, factor = -1;
        EXPECT_EQ(QOVPixelFormat::IsSqueezedRaster(s.w, s.dw, s.num, s.den, &kind, &factor), s.result) << s.w;
        EXPECT_EQ(kind, s.kind) << s.w << " " << s.num << "/" << s.den;
        EXPECT_EQ(factor, s.factor) << s.w << " " << s.num << "/" << s.den;
    }

    struct Convert {
        int type, w, out;
        bool result;
    };
    // Each type names a pair of widths and converts in both directions: 1 for 1280 and 1920, 2 for
    // 960 and 1280, 4 for 1440 and 1920. A width outside the pair, or type 3, comes back unchanged
    // with false.
    const Convert converts[] = {
        {1, 1280, 1920, true}, {1, 1920, 1280, true}, {2, 1280, 960, true},  {2, 960, 1280, true},
        {4, 1440, 1920, true}, {4, 1920, 1440, true}, {4, 1280, 1280, false}, {3, 1280, 1280, false},
    };
    for (const Convert& c : converts) {
        int out = -1;
        EXPECT_EQ(QOVPixelFormat::ConvertSqueezedWidth(c.type, c.w, &out), c.result) << c.type << " " << c.w;
        EXPECT_EQ(out, c.out) << c.type << " " << c.w;
    }

    struct Aspect {
        int type, a, b, num, den;
        bool result;
    };
    // A 1:1 input is replaced by the type's own ratio, 3/2 for type 1 and 4/3 for types 2 and 4.
    // An input that is already 16:9 passes through unchanged and the result is false.
    const Aspect aspects[] = {
        {1, 1, 1, 3, 2, true}, {2, 1, 1, 4, 3, true}, {4, 1, 1, 4, 3, true},
        {1, 16, 9, 16, 9, false}, {3, 1, 1, 1, 1, false},
    };
    for (const Aspect& a : aspects) {
        int num = -1, den = -1;
        EXPECT_EQ(QOVPixelFormat::QuerySqueezeAspect(a.type, a.a, a.b, &num, &den), a.result) << a.type;
        EXPECT_EQ(num, a.num) << a.type;
        EXPECT_EQ(den, a.den) << a.type;
    }

    struct Type {
        int full, squeezed, type;
    };
    // The type numbers are the ones ConvertSqueezedWidth takes: 1920 and 1440 give 4, which
    // converts between those two widths. A pair with no type sets both outputs to 0.
    const Type types[] = {{1920, 1440, 4}, {1920, 1280, 1}, {1280, 960, 2}, {1920, 960, 0}, {1920, 1920, 0}};
    for (const Type& t : types) {
        int kind = -1, type = -1;
        EXPECT_EQ(QOVPixelFormat::QuerySqueezeType(t.full, t.squeezed, &kind, &type), t.type != 0);
        EXPECT_EQ(type, t.type) << t.full << "/" << t.squeezed;
        EXPECT_EQ(kind, t.type ? 2 : 0);
    }

    struct Raster {
        int w, h, full, factor;
    };
    // Height takes part in the decision: 960x720 expands to 1280, but 960x1080 keeps its width and
    // has factor 0.
    const Raster rasters[] = {{1280, 1080, 1920, 10}, {1440, 1080, 1920, 12}, {960, 720, 1280, 12},
                              {1920, 1080, 1920, 0},  {1280, 720, 1280, 0},   {960, 1080, 960, 0}};
    for (const Raster& r : rasters) {
        EXPECT_EQ(QOVPixelFormat::GetFullRasterWidth(r.w, r.h), r.full) << r.w << "x" << r.h;
        EXPECT_EQ(QOVPixelFormat::GetSqueezeFactor(r.w, r.h), r.factor) << r.w << "x" << r.h;
    }
}

TEST(QOVAudioBase, FieldsFlagsAndSampleFormats) {
    const QOVAudioBase def;
    EXPECT_EQ(def.GetSampleRate(), 48000u);
    EXPECT_EQ(def.GetBytesPerSample(), 2);
    EXPECT_EQ(def.GetChannels(), 0);
    EXPECT_EQ(def.GetBigEndian() + def.GetFloat() + def.GetSampleFlag(), 0);
    // Index 1 is two-byte little-endian integer samples, as the table further down confirms.
    EXPECT_EQ(def.GetSampleFormatIndex(), 1);

    QOVAudioBase a(48000, 4, 2, 0, 7, 9);  // flags are stored as 0 or 1
    EXPECT_EQ(a.GetFloat(), 1);
    EXPECT_EQ(a.GetSampleFlag(), 1);
    a.SetBigEndian(-3);
    EXPECT_EQ(a.GetBigEndian(), 1);
    EXPECT_NE(a, def);
    QOVAudioBase b = a;
    EXPECT_EQ(a, b);
    // The sample flag is now the one difference between the two objects, so the comparison has to
    // include it.
    b.SetSampleFlag(0);
    EXPECT_NE(a, b);

    struct Case {
        int bytes, bigEndian, isFloat, index;
    };
    // Integer formats of 2, 3 and 4 bytes take indices 1 to 6, the little-endian one first in each
    // pair. Float is known at 4 bytes, as 7 and 8; float at 2 or 8 bytes gives 0.
    const Case cases[] = {{2, 0, 0, 1}, {2, 1, 0, 2}, {3, 0, 0, 3}, {3, 1, 0, 4}, {4, 0, 0, 5},
                          {4, 1, 0, 6}, {4, 0, 1, 7}, {4, 1, 1, 8}, {2, 0, 1, 0}, {8, 0, 1, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(QOVAudioBase(48000, c.bytes, 2, c.bigEndian, c.isFloat).GetSampleFormatIndex(), c.index)
            << c.bytes << " " << c.bigEndian << " " << c.isFloat;
    }
}

TEST(QOVAudioBase, CadenceAndKnownCounts) {
    const QOVAudioBase audio(48000, 4, 2, 0, 0, 1);
    // A frame lasts 48000 x 1001 / 30000 = 1601.6 samples. Each count is the difference between
    // two rounded-down totals: 1601, 3203, 4804, 6406 and 8008 after five frames, where the
    // fraction is used up and the pattern starts again.
    const uint64_t cadence[] = {1601, 1602, 1601, 1602, 1602, 1601, 1602};
    for (uint64_t n = 0; n < 7; ++n) EXPECT_EQ(audio.GetSamplesForFrame(n, 30000, 1001), cadence[n]) << n;
    EXPECT_EQ(audio.GetSamplesForFrame(3, QOVTimeBase(30000, 1001)), 1602u);
    // Five frames are 8008 samples, each of two channels at four bytes: 64064 bytes in all.
    EXPECT_EQ(audio.FramesToBytes(30000, 5, 1001), 8008u * 2 * 4);
    // The boundary floating point lost: 55680 samples are exactly 29 frames.
    EXPECT_EQ(audio.SamplesToFrames(55680, 25000, 1000), 29);
    // A frame at 25 per second holds 1920 samples, and 29 x 1920 = 55680. One sample fewer still
    // belongs to frame 28.
    EXPECT_EQ(audio.SamplesToFrames(55679, 25000, 1000), 28);
    EXPECT_EQ(audio.SamplesToFrames(-1920, 25000, 1000), -1);
    // Degenerate rates answer 0 rather than dividing by zero.
    EXPECT_EQ(audio.SamplesToFrames(48000, 25000, 0), 0);
    EXPECT_EQ(QOVAudioBase(0, 2, 2, 0, 0).SamplesToFrames(48000, 25000, 1000), 0);
    EXPECT_EQ(audio.FramesToBytes(0, 5, 1001), 0u);
    EXPECT_EQ(audio.GetSamplesForFrame(5, 0, 1001), 0u);
    // Huge counts stay exact: a year of 59.94 at 96 kHz.
    const QOVAudioBase hi(96000, 4, 1, 0, 0);
    // 1,892,160,000 frames. Multiplied by 1001 x 96000 this is about 1.8 x 10^17, within 64 bits
    // but beyond the 2^53 up to which a double holds each integer exactly.
    const uint64_t frames = 60ull * 60 * 24 * 365 * 60;
    EXPECT_EQ(hi.FramesToBytes(60000, frames, 1001),
              uint64_t(av_rescale_rnd(int64_t(frames), 1001 * 96000, 60000, AV_ROUND_DOWN)) * 4);
}

// Over 200,000 frames at every frame rate and 44.1, 48 and 96 kHz, judged by
// libavutil's exact rescaling: the cadence never drifts, and the first
// sample of each frame maps back to that frame, the one before it to the
// frame before.
TEST(QOVAudioBase, SamplesAndFramesAreExactAtEveryRate) {
    const uint32_t audioRates[] = {44100, 48000, 96000};
    for (const auto& row : QOVTimeBase::kRateTable) {
        for (uint32_t rate : audioRates) {
            SCOPED_TRACE(testing::Message() << row.scale << "/" << row.duration << " at " << rate);
            const QOVAudioBase audio(rate, 3, 2, 0, 0, 1);
            // Dividing by the scale gives the samples in a frame: 1001 x 48000 / 30000 = 1601.6.
            // Keeping the product whole avoids the fraction.
            const int64_t perFrame = row.duration * rate;  // samples x scale per frame
            uint64_t total = 0;
            int failures = 0;
            // Stops a rate after five failures, so one wrong formula does not fill the log with
            // 200,000 messages.
            for (int64_t n = 0; n < 200000 && failures < 5; ++n) {
                // Samples before frame n, and the first sample that lies in it.
                const int64_t before = av_rescale_rnd(n, perFrame, row.scale, AV_ROUND_DOWN);
                // At 30000/1001 and 48 kHz, frame 1 starts at 1601.6: the rounded-down count is
                // 1601 and the first sample inside the frame is 1602.
                const int64_t first = av_rescale_rnd(n, perFrame, row.scale, AV_ROUND_UP);
                bool ok = int64_t(total) == before;
                // Six bytes for each sample position: three bytes in each of two channels.
                ok = ok && audio.FramesToBytes(row.scale, uint64_t(n), row.duration) == uint64_t(before) * 6;
                ok = ok && audio.SamplesToFrames(first, row.scale, row.duration) == n;
                // Frame 0 has no frame before it, so the check one sample back is skipped there.
                ok = ok && (n == 0 || audio.SamplesToFrames(first - 1, row.scale, row.duration) == n - 1);
                // n frames are whole once the samples before frame n are stored.
                ok = ok && audio.WholeFramesOfSamples(before, row.scale, row.duration) == n;
                // The two conversions differ at the boundary. In the example above, sample 1601
                // still lies in frame 0 for SamplesToFrames, while 1601 stored samples already
                // make one whole frame here and 1600 make none.
                ok = ok && (n == 0 || audio.WholeFramesOfSamples(before - 1, row.scale, row.duration) == n - 1);
                if (!ok) {
                    ++failures;
                    ADD_FAILURE() << "frame " << n << ": cadence total " << total << ", expected " << before
                                  << "; frames of sample " << first << " = "
                                  << audio.SamplesToFrames(first, row.scale, row.duration);
                }
                // Added after the checks, so at the top of pass n the total covers frames 0 to n -
                // 1.
                total += audio.GetSamplesForFrame(uint64_t(n), row.scale, row.duration);
            }
        }
    }
}
