// Targa, BMP and TIFF sequences through the clip, which writes and reads
// one file per frame: frames come back as they went in, and a frame the
// disk did not take fails, leaves no file, and spoils none before it.
#include "formats/streamsfilelibtiff.h"
#include "streams/clip/streamsclip.h"
#include "streams/records/dataclip.h"
#include "streams/records/datafile.h"
#include "streams/records/datamedia.h"
#include "streams/records/datavideoimage.h"
#include "system/byteorder.h"
#include "tests/formats/support/filenodes.h"
#include "tests/formats/support/stillsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

namespace {

constexpr int kFrames = 4;

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// The clip writes a sequence named by its first frame's path without the
// number, and numbers each frame's file with the digits of its settings.
std::string SequencePath(const std::string& folder, const std::string& extension) {
    return folder + "/shot_." + extension;
}

std::string FramePath(const std::string& folder, int n, const std::string& extension) {
    char name[32];
    std::snprintf(name, sizeof name, "shot_%04d.", n);
    return folder + "/" + name + extension;
}

// Opens a clip on path for writing (the sequence's name) or reading (its
// first frame); node, when given, is the class the clip's settings choose for the
// extension.
int OpenClip(StreamsClip& clip, const std::string& path, bool write, const std::string& fourcc, int width, int height,
             const char* node) {
    StreamsDataClip settings;
    settings.SetType64(StreamsDataClip::FrameDigits, 4);
    settings.SetType64(StreamsDataClip::WriteVideo, 1);
    if (node) {
        const std::string extension = path.substr(path.rfind('.') + 1);
        settings.SetTypePathN(StreamsDataClip::NodeNames, StreamsPath(node), 0);
        settings.SetTypePathN(StreamsDataClip::Extensions, StreamsPath(extension.c_str()), 0);
    }
    clip.Set(&settings);
    if (write) {
        StreamsDataMedia media;
        media.SetType64(StreamsDataMedia::Width, width);
        media.SetType64(StreamsDataMedia::Height, height);
        media.SetType64(StreamsDataMedia::VideoFormat, LoadBe32(fourcc.c_str()));
        media.SetTypeTimeBase(StreamsDataMedia::FrameRate, QOVTimeBase(30000, 1001));
        clip.Set(&media);
    }
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(path.c_str()));
    request.SetType64(write ? StreamsDataFile::Write : StreamsDataFile::Read, 1);
    clip.Set(&request);
    return clip.Open();
}

struct ClipCase {
    const char* extension;
    const char* fourcc;
    int bytesPerPixel;
    const char* node;
};

TEST(StillsClip, SequencesReadBackFrameForFrame) {
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    for (const ClipCase& c : {ClipCase{"tga", "BGRA", 4, nullptr}, ClipCase{"tga", "24BG", 3, nullptr},
                              ClipCase{"bmp", "24BG", 3, nullptr}, ClipCase{"bmp", "BGRA", 4, nullptr},
                              ClipCase{"tif", "RGBA", 4, "StreamsFileLibTiff"}}) {
        const std::string folder = TestOutputFolder(std::string("StillsClip_") + c.extension + "_" + c.fourcc);
        const std::string first = FramePath(folder, 0, c.extension);
        std::vector<std::vector<uint8_t>> written;
        {
            StreamsClip clip;
            ASSERT_EQ(STREAMS_OK, OpenClip(clip, SequencePath(folder, c.extension), true, c.fourcc, 70, 30, c.node))
                << first;
            for (int n = 0; n < kFrames; ++n) {
                StreamsDataVideoImage image;
                FillStill(image, LoadBe32(c.fourcc), 70, 30, 0, n % 2 == 1, n);
                image.SetType64(StreamsDataVideoImage::Frame, n);
                ASSERT_EQ(STREAMS_OK, clip.Write(&image)) << first << " frame " << n;
                written.push_back(TopFirstPixels(image, c.bytesPerPixel));
            }
            ASSERT_EQ(STREAMS_OK, clip.Close());
        }
        ASSERT_TRUE(Exists(FramePath(folder, kFrames - 1, c.extension)));

        StreamsClip clip;
        ASSERT_EQ(STREAMS_OK, OpenClip(clip, first, false, c.fourcc, 0, 0, c.node)) << first;
        StreamsDataMedia media;
        ASSERT_EQ(STREAMS_OK, clip.Query(&media));
        EXPECT_EQ(kFrames, media.GetType64(StreamsDataMedia::Frames)) << first;
        for (int n = 0; n < kFrames; ++n) {
            StreamsDataVideoImage image;
            image.SetType64(StreamsDataVideoImage::Frame, n);
            ASSERT_EQ(STREAMS_OK, clip.Read(&image)) << first << " frame " << n;
            EXPECT_TRUE(written[size_t(n)] == TopFirstPixels(image, c.bytesPerPixel)) << first << " frame " << n;
        }
        EXPECT_EQ(STREAMS_OK, clip.Close());
    }
}

// In a child whose files may not grow past the limit: small frames fit, a
// large one does not. The child answers 0 when the clip behaved, else the
// step that went wrong. The large frame either fails while it is written
// (1024 rows) or only when the I/O node's cache goes back to the disk as
// the frame's file closes (520 rows, just past the limit).
TEST(StillsClip, ATiffFrameTheDiskDidNotTakeFailsAndLeavesNoFile) {
    ASSERT_EQ(STREAMS_OK, RegisterFileNodesForTest());
    constexpr int kSmall = 64;
    constexpr int kLargeWidth = 1024;
    // Above the I/O node's cache window, which goes back to the disk whole.
    constexpr int64_t kLimit = 2 << 20;
    std::vector<std::vector<uint8_t>> written;
    for (int n = 0; n < 3; ++n) {
        StreamsDataVideoImage image;
        FillStill(image, StreamsFourccCode("RGBA"), kSmall, kSmall, 0, false, n);
        written.push_back(TopFirstPixels(image, 4));
    }
    for (const int largeHeight : {1024, 520}) {
        const std::string folder = TestOutputFolder("StillsClipTiffLimit" + std::to_string(largeHeight));
        const int code = RunWithFileSizeLimit(kLimit, [&]() -> int {
            StreamsClip clip;
            if (OpenClip(clip, SequencePath(folder, "tif"), true, "RGBA", kSmall, kSmall, "StreamsFileLibTiff") !=
                STREAMS_OK) {
                return 1;
            }
            for (int n = 0; n < 3; ++n) {
                StreamsDataVideoImage image;
                FillStill(image, StreamsFourccCode("RGBA"), kSmall, kSmall, 0, false, n);
                image.SetType64(StreamsDataVideoImage::Frame, n);
                if (clip.Write(&image) != STREAMS_OK) return 10 + n;
            }
            StreamsDataVideoImage large;
            FillStill(large, StreamsFourccCode("RGBA"), kLargeWidth, largeHeight);
            large.SetType64(StreamsDataVideoImage::Frame, 3);
            if (clip.Write(&large) == STREAMS_OK) return 2;
            clip.Close();
            return 0;
        });
        ASSERT_EQ(0, code) << largeHeight << " rows";
        EXPECT_FALSE(Exists(FramePath(folder, 3, "tif"))) << "a frame file that is not whole stayed";
        for (int n = 0; n < 3; ++n) {
            const std::string path = FramePath(folder, n, "tif");
            const CommandResult info = RunCommand({"tiffinfo", "-D", path});
            EXPECT_EQ(0, info.exitCode) << path << info.err;
            std::string err;
            EXPECT_TRUE(written[size_t(n)] == FfmpegRaw(path, "rgba", &err)) << path << err;
        }
    }
}

}  // namespace
