// The image-primitives loader's wrappers against a recording stand-in: each
// must hand the library IPP's arguments in IPP's order, with the fixed
// interpolation and axis.
#include "streams/dynlib/dynlibipp.h"
#include "tests/streams/testlibs/dynlibtestutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

using namespace dynlibtest;

namespace {

// The recorded lines hold addresses as text, so an expected line has to spell a pointer exactly as
// the recorder does. Both sides must use the %p form for the comparison to hold. The 32 bytes
// leave room for a 64-bit address, which needs 19 with its prefix and terminator.
std::string Pointer(const void* p) {
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

TEST(DynlibIpp, WrappersPassIppArguments) {
    ProgramFolder folder(TestLibs("recorder"));
    // Names the file that the loader under test will open as well. Both then share one loaded
    // copy, and the calls made through the wrappers show up in the record read here.
    Library recorder(TestLibs("recorder") + "/" + IppName());
    ASSERT_TRUE(recorder.ok());
    auto record = recorder.Get<const char* (*)()>("recorderRecord");
    auto clear = recorder.Get<void (*)()>("recorderClear");
    ASSERT_TRUE(record && clear);

    DynlibIpp ipp;
    ASSERT_TRUE(ipp.Open(Key(DynlibIpp::kKey)));
    EXPECT_TRUE(ipp.IsOpen());

    uint8_t source[64] = {};
    uint8_t target[64] = {};
    uint8_t buffer[16] = {};
    const std::string s = Pointer(source);
    const std::string t = Pointer(target);
    const std::string b = Pointer(buffer);
    // Reversed rather than 0,1,2, so a wrapper passing its own default order would show in the
    // record.
    const int order[3] = {2, 1, 0};
    // Widths, heights and offsets differ from one another, so two swapped arguments change the
    // recorded text.
    const DynlibIpp::IppiSize size{320, 240};
    const DynlibIpp::IppiRect roi{1, 2, 300, 200};
    const DynlibIpp::IppiRect targetRoi{0, 0, 150, 100};

    struct Case {
        std::function<int()> call;
        std::string expected;
        int status;
    };
    // Some recorded values are not in the call: the 2 after the shifts of a resize is the
    // interpolation, and the 0 closing the Mirror and Ramp lines is the axis. The last case
    // expects -8, which shows that a library status comes back unchanged.
    const Case cases[] = {
        {[&] { return ipp.SwapChannels_8u_C4C3R(source, 1280, target, 960, order, 320, 240); },
         "SwapChannels_8u_C4C3R " + s + " 1280 " + t + " 960 320x240 2,1,0", 0},
        {[&] { return ipp.SwapChannels_8u_C3R(source, 960, target, 961, order, 32, 24); },
         "SwapChannels_8u_C3R " + s + " 960 " + t + " 961 32x24 2,1,0", 0},
        {[&] {
             return ipp.ResizeYUV422_8u_C2R(source, 720, 486, 1440, 0, 6, 720, 480, target, 3840, 1920, 1080, 2.5,
                                            2.25);
         },
         "ResizeYUV422_8u_C2R " + s + " 720x486 1440 (0,6 720x480) " + t + " 3840 1920x1080 2.5 2.25 2", 0},
        {[&] {
             return ipp.ResizeSqrPixel_8u_C4R(source, size, 1280, roi, target, 600, targetRoi, 0.5, 0.5, 1.5, -2,
                                              buffer);
         },
         "ResizeSqrPixel_8u_C4R " + s + " 320x240 1280 (1,2 300x200) " + t + " 600 (0,0 150x100) 0.5 0.5 1.5 -2 2 " + b,
         0},
        {[&] {
             return ipp.ResizeSqrPixel_8u_C3R(source, size, 960, roi, target, 450, targetRoi, 0.5, 0.5, 0, 0, buffer);
         },
         "ResizeSqrPixel_8u_C3R " + s + " 320x240 960 (1,2 300x200) " + t + " 450 (0,0 150x100) 0.5 0.5 0 0 2 " + b, 0},
        {[&] {
             // The byte count comes back through a pointer, so the lambda folds it into the
             // status: without 4242 in bytes it answers -100, which can't match the expected 0.
             int bytes = 0;
             const int status = ipp.ResizeGetBufSize(roi, targetRoi, 4, &bytes);
             return bytes == 4242 ? status : -100;
         },
         "ResizeGetBufSize (1,2 300x200) (0,0 150x100) 4 2", 0},
        {[&] { return ipp.Mirror_8u_C4IR(target, 1280, 320, 240); }, "Mirror_8u_C4IR " + t + " 1280 320x240 0", 0},
        {[&] { return ipp.ImageJaehne_8u_AC4R(target, 256, 64, 48); }, "ImageJaehne_8u_AC4R " + t + " 256 64x48", 0},
        {[&] { return ipp.ImageRamp_8u_AC4R(target, 256, 16.5f, 0.25f, 64, 48); },
         "ImageRamp_8u_AC4R " + t + " 256 64x48 16.5 0.25 0", -8},
    };
    // Clearing first leaves one call in the record. The comparison covers the whole text, so a
    // wrapper that called the library twice would fail on the extra line.
    for (const Case& c : cases) {
        clear();
        EXPECT_EQ(c.call(), c.status) << c.expected;
        EXPECT_EQ(std::string(record()), c.expected + "\n");
    }

    // An entry point the stand-in does not export answers null; one without a
    // wrapper is reached through GetEntry.
    EXPECT_EQ(ipp.GetEntry(DynlibIpp::kCFAToRGB_16u_C1C3R), nullptr);
    EXPECT_NE(ipp.GetEntry(DynlibIpp::kSwapChannels_8u_C3R), nullptr);

    // After Unload a wrapper must answer kMissing instead of jumping to an address in a library
    // that is gone.
    ipp.Unload();
    EXPECT_FALSE(ipp.IsOpen());
    EXPECT_EQ(ipp.Mirror_8u_C4IR(target, 1280, 320, 240), DynlibIpp::kMissing);
}

// The arguments are plausible but the image stays uninitialised: with no entry point to call,
// nothing reads it.
TEST(DynlibIpp, WithoutTheLibraryWrappersAnswerMinusTwo) {
    TempDir empty;
    ASSERT_TRUE(empty.ok());
    ProgramFolder folder(empty.path());
    DynlibIpp ipp;
    EXPECT_FALSE(ipp.Open(Key(DynlibIpp::kKey)));
    EXPECT_FALSE(ipp.IsOpen());
    uint8_t image[16];
    const int order[3] = {0, 1, 2};
    int size = 0;
    EXPECT_EQ(ipp.SwapChannels_8u_C3R(image, 3, image, 3, order, 1, 1), -2);
    EXPECT_EQ(ipp.ResizeGetBufSize({0, 0, 1, 1}, {0, 0, 1, 1}, 4, &size), -2);
    EXPECT_EQ(ipp.ImageRamp_8u_AC4R(image, 4, 0, 1, 1, 1), -2);
}

}  // namespace
