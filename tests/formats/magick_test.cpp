// Stills through ImageMagick, judged by ImageMagick's own convert: files it
// makes in every orientation read upright, files we write read back with
// our pixels, and names or contents that would make ImageMagick run a
// command or choose another coder read nothing.
#include "formats/streamsfilemagick.h"
#include "tests/formats/support/nodeonfile.h"
#include "tests/formats/support/stillsupport.h"
#include "tests/support/mediaprobe.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 40;
constexpr int kHeight = 18;

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::vector<uint8_t> SourceBgra() {
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("BGRA"), kWidth, kHeight, 0, false, 7);
    std::vector<uint8_t> bgra = TopFirstPixels(image, 4);
    // Opaque, so a JPEG and a TIFF without alpha hold the same picture.
    for (size_t i = 3; i < bgra.size(); i += 4) bgra[i] = 255;
    return bgra;
}

// convert turns the packed BGRA picture into a file, with options before
// the output name.
bool MagickMake(const std::vector<uint8_t>& bgra, const std::string& path, const std::vector<std::string>& options,
                std::string* err, const std::string& coder = std::string()) {
    const std::string raw = path + ".bgra";
    if (!WriteFileBytes(raw, bgra)) return false;
    std::vector<std::string> argv = {"convert", "-size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                     "-depth", "8", "bgra:" + raw};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(coder + path);
    const CommandResult r = RunCommand(argv);
    *err = r.err;
    return r.exitCode == 0;
}

// convert's BGRA of the file turned upright.
std::vector<uint8_t> MagickUprightBgra(const std::string& path, std::string* err) {
    const CommandResult r = RunCommand({"convert", path, "-auto-orient", "-depth", "8", "bgra:-"});
    *err = r.err;
    if (r.exitCode != 0) return {};
    return std::vector<uint8_t>(r.out.begin(), r.out.end());
}

// Opens the node straight on a name, no I/O node: ImageMagick is handed
// the name whether or not a file of that name exists.
int OpenByName(StreamsFileMagick& node, const std::string& name) {
    StreamsDataFile request;
    request.SetTypePath(StreamsDataFile::Path, StreamsPath(name.c_str()));
    request.SetType64(StreamsDataFile::Read, 1);
    node.Set(&request);
    return node.Open();
}

// An EXIF APP1 segment with one entry, the orientation, put right after the
// JPEG's start-of-image marker.
std::vector<uint8_t> WithExifOrientation(const std::vector<uint8_t>& jpeg, uint16_t orientation) {
    const std::vector<uint8_t> tiff = {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, first directory at 8
                                       1, 0,                         // one entry
                                       0x12, 0x01, 3, 0, 1, 0, 0, 0, uint8_t(orientation), 0, 0, 0,
                                       0, 0, 0, 0};  // no next directory
    std::vector<uint8_t> payload = {'E', 'x', 'i', 'f', 0, 0};
    payload.insert(payload.end(), tiff.begin(), tiff.end());
    const size_t length = payload.size() + 2;
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    out.insert(out.end(), {0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length & 0xFF)});
    out.insert(out.end(), payload.begin(), payload.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

double PsnrRgb(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size() || a.empty()) return 0;
    double sum = 0;
    size_t n = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
        ++n;
    }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(n)));
}

struct OrientCase {
    const char* name;
    const char* extension;
    std::vector<std::string> options;  // of convert
    uint16_t exifOrientation;          // 0: none inserted
    bool bottomUp;                     // the frame's flag expected
};

class MagickOrientation : public ::testing::TestWithParam<OrientCase> {};

TEST_P(MagickOrientation, ReadsAsConvertTurnsItUpright) {
    const OrientCase& c = GetParam();
    const std::string path = TestOutputFolder(std::string("MagickOrientation_") + c.name) + "/in." + c.extension;
    std::string err;
    ASSERT_TRUE(MagickMake(SourceBgra(), path, c.options, &err)) << err;
    if (c.exifOrientation) {
        ASSERT_TRUE(WriteFileBytes(path, WithExifOrientation(FileBytes(path), c.exifOrientation)));
    }
    const std::vector<uint8_t> expected = MagickUprightBgra(path, &err);
    ASSERT_FALSE(expected.empty()) << err;

    StreamsDataVideoImage frame;
    frame.SetType64(StreamsDataVideoImage::Frame, 5);
    ASSERT_EQ(STREAMS_OK, ReadStill(new StreamsFileMagick, path, frame));
    const bool turned = c.exifOrientation >= 5 || std::string(c.name).find("RightTop") != std::string::npos;
    EXPECT_EQ(turned ? kHeight : kWidth, frame.GetType64(StreamsDataVideoImage::Width));
    EXPECT_EQ(turned ? kWidth : kHeight, frame.GetType64(StreamsDataVideoImage::Height));
    EXPECT_EQ(c.bottomUp ? 1 : 0, frame.GetType64(StreamsDataVideoImage::BottomUp));
    EXPECT_EQ(0, frame.GetType64(StreamsDataVideoImage::Frame));
    EXPECT_EQ(StreamsFourccCode("BGRA"), uint32_t(frame.GetType64(StreamsDataVideoImage::PixelFormat)));
    EXPECT_TRUE(expected == TopFirstPixels(frame, 4));
}

INSTANTIATE_TEST_SUITE_P(
    Convert, MagickOrientation,
    ::testing::Values(OrientCase{"TiffTopLeft", "tif", {}, 0, false},
                      OrientCase{"TiffRightTop", "tif", {"-orient", "RightTop"}, 0, false},
                      OrientCase{"TiffBottomLeft", "tif", {"-orient", "BottomLeft"}, 0, true},
                      OrientCase{"TiffBottomRight", "tif", {"-orient", "BottomRight"}, 0, false},
                      OrientCase{"JpegExifRightTop", "jpg", {"-quality", "95"}, 6, false},
                      OrientCase{"JpegExifTopRight", "jpg", {"-quality", "95"}, 2, false}),
    [](const ::testing::TestParamInfo<OrientCase>& info) { return std::string(info.param.name); });

// Names that would make ImageMagick run a command, pick a coder of their
// own, or let the contents choose one: each is refused and runs nothing.
TEST(MagickNames, NoPartOfANameOrItsContentChoosesWhatRuns) {
    const std::string folder = TestOutputFolder("MagickNames");
    const std::string ran = folder + "/ran.jpg";
    std::string err;
    // A PNG named as a JPEG: ImageMagick would read it by its contents.
    const std::string png = folder + "/png.jpg";
    ASSERT_TRUE(MagickMake(SourceBgra(), png, {}, &err, "png:")) << err;
    // PostScript behind a coder prefix in the name.
    const std::string ps = folder + "/ps:x.jpg";
    ASSERT_TRUE(WriteFileBytes(ps, {'%', '!', 'P', 'S', '\n', 's', 'h', 'o', 'w', 'p', 'a', 'g', 'e', '\n'}));
    const std::string names[] = {"|touch " + ran, png, ps, folder + "/noextension", folder + "/x.png"};
    for (const std::string& name : names) {
        StreamsFileMagick node;
        EXPECT_EQ(STREAMS_BAD_DATA, OpenByName(node, name)) << name;
    }
    EXPECT_FALSE(Exists(ran));
    EXPECT_EQ("JPEG:" + ps, StreamsFileMagick::CoderName(ps));
    EXPECT_EQ("", StreamsFileMagick::CoderName(folder + "/x.ps"));
}

// A smooth opaque picture, padded rows stored bottom up: what a JPEG keeps
// well, and a file that must still show its top row first.
void FillSmooth(StreamsDataVideoImage& image, int width, int height) {
    const int64_t rowBytes = int64_t(width) * 4 + 24;
    image.SetType64(StreamsDataVideoImage::Width, width);
    image.SetType64(StreamsDataVideoImage::Height, height);
    image.SetType64(StreamsDataVideoImage::PixelFormat, StreamsFourccCode("BGRA"));
    image.SetType64(StreamsDataVideoImage::RowBytes, rowBytes);
    image.SetType64(StreamsDataVideoImage::BottomUp, 1);
    image.SetType64(StreamsDataVideoImage::Size, rowBytes * height);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = image.GetPicture() + (height - 1 - y) * rowBytes;
        for (int x = 0; x < width; ++x) {
            row[x * 4 + 0] = uint8_t(40 + x * 3);
            row[x * 4 + 1] = uint8_t(200 - y * 4);
            row[x * 4 + 2] = uint8_t(60 + (x + y) * 2);
            row[x * 4 + 3] = 255;
        }
    }
}

TEST(MagickWrite, ATiffHoldsOurPixelsAndAJpegOurPicture) {
    const std::string folder = TestOutputFolder("MagickWrite");
    StreamsDataVideoImage image;
    FillSmooth(image, kWidth, kHeight);
    const std::vector<uint8_t> ours = TopFirstPixels(image, 4);

    const std::string tif = folder + "/out.tif";
    ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileMagick, tif, image));
    CommandResult r = RunCommand({"convert", tif, "-depth", "8", "bgra:-"});
    ASSERT_EQ(0, r.exitCode) << r.err;
    EXPECT_TRUE(ours == std::vector<uint8_t>(r.out.begin(), r.out.end()));

    const std::string jpg = folder + "/out.jpg";
    ASSERT_EQ(STREAMS_OK, WriteStill(new StreamsFileMagick, jpg, image));
    r = RunCommand({"identify", "-format", "%m %w %h", jpg});
    EXPECT_EQ("JPEG 40 18", r.out);
    std::string err;
    const std::vector<uint8_t> decoded = MagickUprightBgra(jpg, &err);
    EXPECT_GT(PsnrRgb(ours, decoded), 35.0) << err;
}

TEST(MagickWrite, OneFrameOfBgraPerFile) {
    const std::string folder = TestOutputFolder("MagickWriteRefusals");
    StreamsDataVideoImage image;
    FillStill(image, StreamsFourccCode("BGRA"), kWidth, kHeight);
    StreamsDataMedia media;
    media.SetTypeRect(StreamsDataMedia::Raster, StreamsRect(0, 0, kWidth, kHeight));

    NodeOnFile node(new StreamsFileMagick);
    ASSERT_EQ(STREAMS_OK, node.OpenWrite(folder + "/pages.tif", media));
    EXPECT_EQ(STREAMS_OK, node.Write(&image));
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Write(&image));
    StreamsDataVideoImage rgba;
    FillStill(rgba, StreamsFourccCode("RGBA"), kWidth, kHeight);
    EXPECT_EQ(STREAMS_NOT_SUPPORTED, node.Write(&rgba));
    EXPECT_EQ(STREAMS_OK, node.Close());
    const CommandResult r = RunCommand({"identify", folder + "/pages.tif"});
    EXPECT_EQ(1, std::count(r.out.begin(), r.out.end(), '\n')) << r.out;
}

TEST(MagickBroken, BrokenAndTruncatedFilesAnswerErrors) {
    const std::string folder = TestOutputFolder("MagickBroken");
    std::string err;
    const std::string good = folder + "/good.tif";
    ASSERT_TRUE(MagickMake(SourceBgra(), good, {}, &err)) << err;
    const std::vector<uint8_t> bytes = FileBytes(good);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"empty.tif", {}},
        {"header.tif", std::vector<uint8_t>(bytes.begin(), bytes.begin() + 8)},
        {"garbage.jpg", std::vector<uint8_t>(300, 0x5A)},
        {"soi.jpg", {0xFF, 0xD8, 0xFF, 0xE0, 0x00}},
    };
    for (const Case& c : cases) {
        const std::string path = folder + "/" + c.name;
        ASSERT_TRUE(WriteFileBytes(path, c.bytes));
        StreamsDataVideoImage frame;
        EXPECT_EQ(STREAMS_BAD_DATA, ReadStill(new StreamsFileMagick, path, frame)) << c.name;
    }
    // Cut in the middle of its pixels: whatever ImageMagick makes of it, a
    // frame handed out holds the whole raster.
    const std::string cut = folder + "/cut.tif";
    ASSERT_TRUE(WriteFileBytes(cut, std::vector<uint8_t>(bytes.begin(), bytes.begin() + bytes.size() / 2)));
    StreamsDataVideoImage frame;
    if (ReadStill(new StreamsFileMagick, cut, frame) == STREAMS_OK) {
        EXPECT_EQ(int64_t(kWidth) * kHeight * 4, frame.GetType64(StreamsDataVideoImage::Size));
    }
}

}  // namespace
