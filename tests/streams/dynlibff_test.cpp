// The FFmpeg loader against Debian's FFmpeg 5.1: every call of its table is
// found, in the library that exports it, and a reader without one of the
// four libraries answers STREAMS_NO_LIBRARY.
#include "streams/dynlib/dynlibff.h"
#include "streams/core/streamsresult.h"
#include "tests/streams/testlibs/dynlibtestutil.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <string>

using namespace dynlibtest;

namespace {

// The library that exports each call, as FFmpeg's own headers place them.
struct Owner {
    int32_t first;  // first entry index of the library
    int32_t key;
    const char* soname;
    const char* sampleName;
};
const Owner kOwners[] = {
    {DynlibFF::kAvformatOpenInput, DynlibFF::kKeyAvFormat, "libavformat.so.59", "avformat_open_input"},
    {DynlibFF::kAvcodecFindDecoder, DynlibFF::kKeyAvCodec, "libavcodec.so.59", "avcodec_find_decoder"},
    {DynlibFF::kSwsGetContext, DynlibFF::kKeySwScale, "libswscale.so.6", "sws_getContext"},
    {DynlibFF::kAvFrameAlloc, DynlibFF::kKeyAvUtil, "libavutil.so.57", "av_frame_alloc"},
};

int OwnerOf(int32_t index) {
    int owner = 0;
    for (int i = 0; i < 4; ++i) {
        if (index >= kOwners[i].first) owner = i;
    }
    return owner;
}

TEST(DynlibFF, EveryEntryResolvesInItsOwnLibrary) {
    DynlibFF libraries[DynlibFF::kLibraryCount];
    DynlibFF* all[DynlibFF::kLibraryCount] = {&libraries[0], &libraries[1], &libraries[2], &libraries[3]};
    ASSERT_EQ(DynlibFF::OpenAll(all, StreamsBase().Is64Bit()), STREAMS_OK);

    for (int i = 0; i < DynlibFF::kLibraryCount; ++i) {
        EXPECT_TRUE(libraries[i].IsOpen());
        EXPECT_EQ(libraries[i].GetLoadedKey(), Key(kOwners[i].key));
    }
    for (int32_t index = 0; index < DynlibFF::kEntryCount; ++index) {
        const Owner& owner = kOwners[OwnerOf(index)];
        void* address = libraries[OwnerOf(index)].GetEntry(index);
        ASSERT_NE(address, nullptr) << "entry " << index;
        // The system loader names the file and symbol the address belongs to.
        Dl_info info;
        ASSERT_NE(dladdr(address, &info), 0);
        EXPECT_NE(std::string(info.dli_fname).find(owner.soname), std::string::npos) << "entry " << index;
        ASSERT_NE(info.dli_sname, nullptr);
    }
    // Spot checks against the functions FFmpeg's headers name.
    for (const Owner& owner : kOwners) {
        Dl_info info;
        ASSERT_NE(dladdr(libraries[&owner - kOwners].GetEntry(owner.first), &info), 0);
        EXPECT_STREQ(info.dli_sname, owner.sampleName);
    }

    // And the calls work: a frame allocated and freed through the table.
    auto frameAlloc = reinterpret_cast<AVFrame* (*)()>(libraries[3].GetEntry(DynlibFF::kAvFrameAlloc));
    auto frameFree = reinterpret_cast<void (*)(AVFrame**)>(libraries[3].GetEntry(DynlibFF::kAvFrameFree));
    AVFrame* frame = frameAlloc();
    ASSERT_NE(frame, nullptr);
    frameFree(&frame);
    EXPECT_EQ(frame, nullptr);
}

// A loader standing for one FFmpeg library that is not installed.
class MissingFF : public DynlibFF {
public:
    bool Open(int32_t) override {
        static const StreamsDynlibCandidate kNone[] = {
            {0, "libmerrow-missing-avcodec.so.59", StreamsDynlibCandidate::kSoname}};
        SetTables(nullptr, 0, kNone, 1);
        return Load(0);
    }
};

TEST(DynlibFF, AReaderWithoutAllFourLibrariesAnswersNoLibrary) {
    DynlibFF avformat, swscale, avutil;
    MissingFF avcodec;
    DynlibFF* all[DynlibFF::kLibraryCount] = {&avformat, &avcodec, &swscale, &avutil};
    EXPECT_EQ(DynlibFF::OpenAll(all, StreamsBase().Is64Bit()), STREAMS_NO_LIBRARY);
    for (DynlibFF* library : all) {
        EXPECT_FALSE(library->IsLoaded());
        EXPECT_FALSE(library->IsOpen());
    }
    EXPECT_EQ(avformat.GetEntry(DynlibFF::kAvReadFrame), nullptr);
}

}  // namespace
